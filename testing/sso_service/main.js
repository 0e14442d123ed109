#!/usr/bin/env node
'use strict';
// Starts the loopback sign-on service and prints "PORT <n>" on standard output.
// Stops on SIGTERM/SIGINT or when standard input closes (its parent went away).
//   node main.js [--port N] [--tls-cert PEM --tls-key PEM] [--accounts FILE.json]
// --accounts names a JSON array of account specs, added as POST /test/accounts would.

const fs = require('node:fs');
const { SsoService } = require('./service');
const { runAsChild } = require('../net/child_service');

runAsChild('sso_service', async () => {
  const args = process.argv.slice(2);
  const opts = { port: 0, cert: undefined, key: undefined, accounts: undefined };
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === '--port') opts.port = Number(args[++i]);
    else if (a === '--tls-cert') opts.cert = args[++i];
    else if (a === '--tls-key') opts.key = args[++i];
    else if (a === '--accounts') opts.accounts = args[++i];
    else { process.stderr.write(`sso_service: unknown argument ${a}\n`); process.exit(2); }
  }
  const tls = opts.cert && opts.key ? { cert: opts.cert, key: opts.key } : null;
  const service = new SsoService({ tls });
  if (opts.accounts) for (const spec of JSON.parse(fs.readFileSync(opts.accounts, 'utf8'))) service.addAccount(spec);
  return { port: await service.start(opts.port), stop: () => service.stop() };
});
