'use strict';
// The add-on's road alone in this process, for profiling: `fetchDir` of the
// root through CirrolaSDKV8 against the loopback drive service (started as a
// child process), |width| calls at a time, for |seconds| or for |calls| calls
// after 50 unmeasured ones. Prints on standard error the calls made, calls/s,
// the process's CPU a call (all threads) and the script thread's own CPU a
// call (from its schedstat); the trace lines go to standard output.
//
//   BUILD_DIR=build node bench/drive/alone.js seconds 10 64 >/dev/null
//   BUILD_DIR=build node bench/drive/alone.js calls 1300 16 >/dev/null
//
// The line "READY <pid> <service pid>" comes first, for `perf record -p`.
const fs = require('node:fs');
const { addonPath } = require('../../testing/addons');
const session = require('../../testing/demo/session');

const mode = process.argv[2] || 'seconds';
const amount = Number(process.argv[3] || (mode === 'calls' ? 3000 : 10));
const width = Number(process.argv[4] || 64);
if (!['seconds', 'calls'].includes(mode) || !(amount > 0) || !(width > 0)) {
  process.stderr.write('usage: alone.js seconds|calls <amount> [in flight]\n');
  process.exit(2);
}

// CPU time of this process's script thread so far, in microseconds.
const scriptThreadUs = () =>
  Number(fs.readFileSync(`/proc/self/task/${process.pid}/schedstat`, 'utf8').split(' ')[0]) / 1000;

async function main() {
  const service = await session.startDriveService();
  const addon = require(addonPath('cirrolanode'));
  const app = session.startUp(addon, { port: service.port, id: 3, appInfo: { appId: 1, appVersion: '1.0.0' } });
  try {
    const login = await session.signIn(app.kls, 'bench');
    if (!login.ok) throw new Error('sign-in failed');
    const one = async () => {
      const [code] = await session.call(app.sdk, 'fetchDir', session.ROOT);
      if (code !== 0) throw new Error(`fetchDir answered ${code}`);
    };
    for (let i = 0; i < 50; i++) await one();
    process.stderr.write(`READY ${process.pid} ${service.child.pid}\n`);

    const end = Date.now() + amount * 1000;
    const more = mode === 'calls' ? () => started < amount : () => Date.now() < end;
    let started = 0;
    const lane = async () => {
      while (more()) {
        started++;
        await one();
      }
    };
    const t0 = process.hrtime.bigint();
    const cpu0 = process.cpuUsage();
    const script0 = scriptThreadUs();
    await Promise.all(Array.from({ length: width }, lane));
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    const cpu = process.cpuUsage(cpu0);
    const script = scriptThreadUs() - script0;
    process.stderr.write(`calls ${started}, ${(started / seconds).toFixed(0)} calls/s, ` +
      `process CPU ${((cpu.user + cpu.system) / started).toFixed(1)} us/call, ` +
      `script thread ${(script / started).toFixed(1)} us/call\n`);
  } finally {
    app.close();
    await service.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
