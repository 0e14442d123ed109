'use strict';
// Runs a loopback test service as the child process of a test: |start| brings
// the service up and resolves to { port, stop }; "PORT <n>" then goes to
// standard output. The service stops on SIGTERM or SIGINT, or when standard
// input closes (the parent went away); a stop that hangs ends the process
// after two seconds. A failure to start is printed after |name| and ends the
// process with status 1.

function runAsChild(name, start) {
  const fail = (e) => {
    process.stderr.write(`${name}: ${e.stack || e}\n`);
    process.exit(1);
  };
  Promise.resolve().then(start).then(({ port, stop }) => {
    let stopping = false;
    const end = () => {
      if (stopping) return;
      stopping = true;
      Promise.resolve().then(stop).then(() => process.exit(0), fail);
      setTimeout(() => process.exit(0), 2000).unref();
    };
    process.on('SIGTERM', end);
    process.on('SIGINT', end);
    process.stdin.on('end', end);
    process.stdin.on('error', end);
    process.stdin.resume();
    // Only now: a parent that has read the port may stop the service at once.
    process.stdout.write(`PORT ${port}\n`);
  }, fail);
}

module.exports = { runAsChild };
