'use strict';
// The commands a newcomer types first: scripts/test with --help, with one
// pattern of C++ tests or one script test file.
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

    r = run('bash', [scriptsTest, '-R', 'no such test'], env);
    assert.equal(r.status, 2, r.stdout + r.stderr);
    assert.equal(lastLine(r.stderr),
      "test: no C++ test matches 'no such test' (ctest -N in the build folder lists them)");
  });
