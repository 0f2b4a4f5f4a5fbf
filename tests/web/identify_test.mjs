// The page's module judges as the native zarvelo-cli does: over the contents
// of the native identify tests (identify_corpus), encrypted with every
// algorithm by zarvelo-cli, `zarvelo-node.js identify` prints zarvelo-cli
// identify's lines and exit code, with the right key, a wrong one and
// --mime, and `decrypt -a auto` decrypts or refuses as zarvelo-cli's does.
//   node tests/web/identify_test.mjs [build/web/zarvelo-node.js]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { encryptedCorpus, findNative } from './identify_corpus.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const command = path.resolve(process.argv[2] ?? path.join(root, 'build/web/zarvelo-node.js'));
const { cli } = findNative(root);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zarvelo-identify-'));
const files = encryptedCorpus(root, dir);
const names = files.map((f) => f.name);

function run(program, args, key) {
    const [file, ...rest] = program === 'node' ? [process.execPath, command] : [cli];
    const r = spawnSync(file, [...rest, ...args], { env: { PATH: process.env.PATH, ZARVELO_KEY: key }, cwd: dir });
    return { code: r.status, out: r.stdout.toString(), err: r.stderr.toString() };
}

let failures = 0;
function check(what, condition, detail) {
    console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
    if (!condition) {
        failures++;
        console.log(detail);
    }
}

for (const [what, key, extra] of [['the right key', 'geheim', []], ['a wrong key', 'geheimer', []],
                                  ['the right key, --mime', 'geheim', ['--mime']]]) {
    // A missing file too: its reason in the system's words, and the gravest code.
    const native = run('cli', ['identify', ...extra, ...names, 'fehlt'], key);
    const page = run('node', ['identify', ...extra, ...names, 'fehlt'], key);
    check(`identify agrees with zarvelo-cli's over ${names.length} files and a missing one, ${what}`,
          native.out === page.out && native.code === page.code && native.out.split('\n').length > names.length + 1,
          `zarvelo-cli (${native.code}):\n${native.out}${native.err}\nzarvelo-node (${page.code}):\n${page.out}${page.err}`);
}
// Each file's line says what it must: the kinds' own check, so that two
// judges that agree on nonsense do not pass.
{
    const lines = run('node', ['identify', ...names], 'geheim').out.split('\n');
    const wrong = files.filter(({ name, shown, described }, i) => {
        return described ? !lines[i].startsWith(`${name}: ${shown} – `) || !lines[i].includes(described)
                         : lines[i] !== `${name}: nicht erkannt (falscher Schlüssel oder Inhalt ohne erkennbares Format)`;
    }).map(({ name }) => name);
    check('every file is told as its kind, random bytes as none', wrong.length === 0, wrong.join('\n'));
}

// -a auto: a file of each kind, under a different algorithm each.
const autoCases = files.filter((f) => f.sample);
const autoWrong = [];
for (const { name } of autoCases) {
    const native = run('cli', ['decrypt', '-a', 'auto', name, name + '.cli'], 'geheim');
    const page = run('node', ['decrypt', '-a', 'auto', name, name + '.node'], 'geheim');
    const same = native.code === page.code &&
        (native.code === 0 ? fs.readFileSync(path.join(dir, name + '.cli')).equals(fs.readFileSync(path.join(dir, name + '.node')))
                           : !fs.existsSync(path.join(dir, name + '.node')));
    if (!same) autoWrong.push(`${name}: zarvelo-cli ${native.code} ${native.err} zarvelo-node ${page.code} ${page.err}`);
}
check(`decrypt -a auto decrypts or refuses as zarvelo-cli's, ${autoCases.length} files`, autoWrong.length === 0,
      autoWrong.join('\n'));

fs.rmSync(dir, { recursive: true, force: true });
process.exitCode = failures ? 1 : 0;
