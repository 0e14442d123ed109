#!/usr/bin/env node
'use strict';
// Starts the loopback drive service and prints "PORT <n>" on standard output.
// Stops on SIGTERM/SIGINT or when standard input closes (its parent went away).
//   node main.js [--port N] [--proto FILE] [--handlers MODULE]... [--tls-cert PEM --tls-key PEM]
// A handlers module exports function (service) that registers command handlers.

const path = require('node:path');
const { DriveService } = require('./service');
const { runAsChild } = require('../net/child_service');

runAsChild('drive_service', async () => {
  const args = process.argv.slice(2);
  const opts = { port: 0, proto: undefined, handlers: [], cert: undefined, key: undefined };
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === '--port') opts.port = Number(args[++i]);
    else if (a === '--proto') opts.proto = args[++i];
    else if (a === '--handlers') opts.handlers.push(args[++i]);
    else if (a === '--tls-cert') opts.cert = args[++i];
    else if (a === '--tls-key') opts.key = args[++i];
    else { process.stderr.write(`drive_service: unknown argument ${a}\n`); process.exit(2); }
  }
  const tls = opts.cert && opts.key ? { cert: opts.cert, key: opts.key } : null;
  const service = new DriveService({ protoPath: opts.proto, tls });
  for (const h of opts.handlers) require(path.resolve(h))(service);
  return { port: await service.start(opts.port), stop: () => service.stop() };
});
