'use strict';
// The commands a newcomer types first: scripts/test with --help, with one
// pattern of C++ tests or one script test file, and the benchmarks' usage and
// the paths their "command:" lines show.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { top, buildDir } = require('../testing/addons');

const scriptsTest = path.join(top, 'scripts', 'test');

function tempDir(t, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${name}-`));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The commands run as typed in a shell: without the variable by which this
// test runner tells a node it starts that it runs under it.
function run(cmd, args, env = {}, cwd = top) {
  const base = { ...process.env };
  delete base.NODE_TEST_CONTEXT;
  return spawnSync(cmd, args, { cwd, encoding: 'utf8', timeout: 1200000, env: { ...base, ...env } });
}

const lastLine = (text) => text.trimEnd().split('\n').pop();

test('scripts/test answers --help and wrong arguments at once, without setting up', (t) => {
  const build = path.join(tempDir(t, 'test-help'), 'build');
  const cases = [
    { args: ['--help'], status: 0 },
    { args: ['-h'], status: 0 },
    { args: ['--bogus'], status: 2, error: 'test: unknown option --bogus (scripts/test --help lists them)' },
    { args: ['-R'], status: 2, error: 'test: -R needs a regular expression' },
    { args: ['no-such.test.js'], status: 2, error: 'test: no such test file: no-such.test.js' },
  ];
  for (const c of cases) {
    const r = run('bash', [scriptsTest, ...c.args], { BUILD_DIR: build });
    assert.equal(r.status, c.status, `${c.args}: ${r.stderr}`);
    if (c.error) {
      assert.equal(r.stdout, '', c.args.join(' '));
      assert.deepEqual(r.stderr.split('\n'), [c.error, ''], c.args.join(' '));
    } else {
      assert.match(r.stdout, /^usage: scripts\/test \[-R REGEX\] \[FILE\.test\.js \.\.\.\]\n/);
      for (const said of ['-R REGEX', 'FILE.test.js', 'BUILD_DIR', '"N passed, N failed, N skipped"']) {
        assert.ok(r.stdout.includes(said), `--help does not mention ${said}`);
      }
      assert.equal(r.stderr, '');
    }
    assert.equal(fs.existsSync(build), false, `${c.args}: set up a build folder`);
  }
});

// These run the setup on the build folder the tests run from (it finds
// nothing to do), then only what was asked for.
test('scripts/test runs only the C++ tests a pattern matches, or only the script test files named',
  { skip: !fs.existsSync(path.join(buildDir, 'CTestTestfile.cmake')) && 'not built' }, (t) => {
    const dir = tempDir(t, 'test-select');
    const file = path.join(dir, 'sample.test.js');
    fs.writeFileSync(file, [
      "const test = require('node:test');",
      "test('one', () => {});",
      "test('two', () => {});",
      "test('three', { skip: 'on purpose' }, () => {});",
    ].join('\n'));
    const env = { BUILD_DIR: buildDir };

    // A file named relative to where the command is typed.
    let r = run('bash', [scriptsTest, 'sample.test.js'], env, dir);
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.equal(lastLine(r.stdout), '2 passed, 0 failed, 1 skipped');
    assert.doesNotMatch(r.stdout, /Test project/, 'the C++ tests ran too');

    const regex = '^Utf\\.';
    const listed = run('ctest', ['-N', '-R', regex], {}, buildDir);
    const count = Number((listed.stdout.match(/^Total Tests: (\d+)$/m) || [])[1]);
    assert.ok(count > 0, `no C++ test matches ${regex}:\n${listed.stdout}`);
    r = run('bash', [scriptsTest, '-R', regex], env);
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.equal(lastLine(r.stdout), `${count} passed, 0 failed, 0 skipped`);

    // A file CTest runs (with the settings it gives) runs as that CTest
    // test, beside a plain script test file.
    const owned = path.join('platform', 'duct', 'tests', 'channel_client_checks.test.js');
    r = run('bash', [scriptsTest, owned, file], env);
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.match(r.stdout, /Test +#\d+: duct_script_channel_client_checks \.+ +Passed/);
    assert.match(r.stdout, /100% tests passed, 0 tests failed out of 1\n/);
    assert.equal(lastLine(r.stdout), '3 passed, 0 failed, 1 skipped');

    r = run('bash', [scriptsTest, '-R', 'no such test'], env);
    assert.equal(r.status, 2, r.stdout + r.stderr);
    assert.equal(lastLine(r.stderr),
      "test: no C++ test matches 'no such test' (ctest -N in the build folder lists them)");
  });

test('bench/build/run answers --help with its usage instead of taking it for a commit', () => {
  const worktrees = () => run('git', ['worktree', 'list', '--porcelain']).stdout;
  const before = worktrees();
  const runner = path.join(top, 'bench', 'build', 'run');
  let r = run(runner, ['--help']);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^ {2}bench\/build\/run BEFORE \[AFTER\] \[TARGET\]$/m);
  assert.equal(r.stderr, '');
  r = run(runner, []);
  assert.equal(r.status, 2);
  assert.match(r.stderr, /bench\/build\/run BEFORE \[AFTER\] \[TARGET\]/);
  r = run(runner, ['--rounds']);
  assert.equal(r.status, 2);
  assert.equal(r.stderr, 'bench/build/run: unknown option --rounds (--help shows the usage)\n');
  assert.equal(worktrees(), before);
});

test('benchmark command lines show the build folder as <build> and the tree relative', (t) => {
  const temp = tempDir(t, 'bench-paths');
  const elsewhere = path.join(temp, 'out');
  const cases = [
    // [BUILD_DIR, path, shown]
    [undefined, path.join(top, 'build', 'bin', 'records_bench'), '<build>/bin/records_bench'],
    [undefined, path.join(top, 'build2', 'x'), 'build2/x'],
    [undefined, path.join(top, 'bench', 'jsmsg', 'conversions.js'), 'bench/jsmsg/conversions.js'],
    [elsewhere, path.join(elsewhere, 'bin', 'relay_bench_peer'), '<build>/bin/relay_bench_peer'],
    [elsewhere, `${elsewhere}er/x`, `<temp>/${path.basename(temp)}/outer/x`],
    [elsewhere, path.join(temp, 'ca.pem'), `<temp>/${path.basename(temp)}/ca.pem`],
    [elsewhere, '/usr/sbin/nginx', '/usr/sbin/nginx'],
    [elsewhere, '100000', '100000'],
  ];
  const shell = (build, script, ...args) => {
    const env = { ...process.env, TMPDIR: path.dirname(temp) };
    delete env.BUILD_DIR;
    if (build) env.BUILD_DIR = build;
    return spawnSync('bash', ['-c', `. "${top}/bench/common.sh"; ${script}`, 'bash', ...args],
      { encoding: 'utf8', env }).stdout;
  };
  for (const [build, given, shown] of cases) {
    assert.equal(shell(build, 'bench_shown "$1"', given), `${shown}\n`, `${given} with BUILD_DIR=${build}`);
  }
  assert.equal(shell(undefined, 'bench_command "$@"', path.join(top, 'build', 'bin', 'tablestore_bench'),
    path.join(temp, 'db'), '100000', '3'),
  `command: <build>/bin/tablestore_bench <temp>/${path.basename(temp)}/db 100000 3\n`);
});
