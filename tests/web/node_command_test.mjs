// zarvelo-node.js means what zarvelo-cli means: its refusals and failures
// with zarvelo-cli's exit codes, nothing written where a run failed, and
// an existing target replaced only with -f.
//   node tests/web/node_command_test.mjs [build/web/zarvelo-node.js]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const command = path.resolve(process.argv[2] ?? path.join(root, 'build/web/zarvelo-node.js'));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zarvelo-node-'));
const at = (name) => path.join(dir, name);

fs.writeFileSync(at('key'), 'Grüße\n');
fs.writeFileSync(at('emptykey'), '\n');
fs.writeFileSync(at('plain'), 'Ein Brief.\n'.repeat(1000));
fs.writeFileSync(at('short'), '0123456789');
fs.writeFileSync(at('old'), 'alt');
fs.symlinkSync(at('plain'), at('link'));

function zarvelo(args, env = {}) {
    // No terminal to ask on: the key comes from -k or ZARVELO_KEY.
    const r = spawnSync(process.execPath, [command, ...args], {
        env: { PATH: process.env.PATH, ...env }, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
    });
    return { code: r.status, err: r.stderr.toString() };
}

const k = ['-k', at('key')];
const cases = [
    // what, arguments, exit code, a text it says
    ['done', ['encrypt', '-a', 'idea', ...k, at('plain'), at('box')], 0, ''],
    ['an existing target', ['encrypt', '-a', 'idea', ...k, at('plain'), at('old')], 11, '--force'],
    ['an unknown algorithm', ['encrypt', '-a', 'aes', ...k, at('plain'), at('x')], 2, 'aes'],
    ['no command', ['crypt', at('plain'), at('x')], 2, 'Aufruf'],
    ['one file only', ['encrypt', ...k, at('plain')], 2, 'QUELLE'],
    ['the same file', ['encrypt', '-f', ...k, at('plain'), at('plain')], 3, 'dieselbe Datei'],
    ['the same file by a link', ['encrypt', '-f', ...k, at('link'), at('plain')], 3, 'dieselbe Datei'],
    ['an empty key', ['encrypt', '-k', at('emptykey'), at('plain'), at('x')], 4, 'Schlüssel ein'],
    ['no key anywhere', ['encrypt', at('plain'), at('x')], 4, 'Kein Schlüssel'],
    ['an unreadable key file', ['encrypt', '-k', at('nokey'), at('plain'), at('x')], 4, 'Schlüsseldatei'],
    ['a missing source', ['encrypt', ...k, at('missing'), at('x')], 6, 'Quelldatei nicht öffnen'],
    ['a target in no folder', ['encrypt', ...k, at('plain'), at('no/x')], 7, 'Zieldatei nicht öffnen'],
    ['no container', ['decrypt', ...k, at('short'), at('x')], 10, 'keine verschlüsselte Datei'],
];

let failures = 0;
for (const [what, args, code, text] of cases) {
    const r = zarvelo(args);
    const ok = r.code === code && r.err.includes(text) && !fs.existsSync(at('x'));
    if (!ok) failures++;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}: exit ${r.code}${ok ? '' : `, wanted ${code}; ${r.err.trim()}`}`);
}

function check(what, ok) {
    if (!ok) failures++;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}
check('an existing target stays as it was without -f', fs.readFileSync(at('old'), 'utf8') === 'alt');
let r = zarvelo(['decrypt', '-a', 'idea', '-f', at('box'), at('old')], { ZARVELO_KEY: 'Grüße' });
check('-f replaces it, with the key from ZARVELO_KEY',
      r.code === 0 && fs.readFileSync(at('old')).equals(fs.readFileSync(at('plain'))));
r = zarvelo(['decrypt', '-a', 'idea', ...k, '-f', at('short'), at('old')]);
check('a failed run leaves the existing target and no temporary file',
      r.code === 10 && fs.readFileSync(at('old')).equals(fs.readFileSync(at('plain')))
      && fs.readdirSync(dir).every((name) => !name.includes('zarvelo-tmp')));

fs.rmSync(dir, { recursive: true, force: true });
if (failures) {
    console.log(`${failures} failed`);
    process.exit(1);
}
