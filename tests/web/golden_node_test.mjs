// Every golden case through the command for scripts, as a user would run
// it: decrypted to its plaintext; each plaintext encrypted and decrypted
// back; RC4, which has no random part, encrypted to its very bytes.
//   node tests/web/golden_node_test.mjs [build/web/zarvelo-node.js]
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const command = path.resolve(process.argv[2] ?? path.join(root, 'build/web/zarvelo-node.js'));
const golden = path.join(root, 'tests/data/golden');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zarvelo-golden-'));

const rows = fs.readFileSync(path.join(golden, 'manifest.tsv'), 'utf8').trim().split('\n').slice(1)
    .map((line) => line.split('\t'))
    .map(([id, algorithm, key, plain, cipher, , note]) => ({ id, algorithm, key, plain, cipher, note }));

async function zarvelo(...args) {
    try {
        await run(process.execPath, [command, ...args]);
        return 0;
    } catch (e) {
        if (typeof e.code !== 'number') throw e;
        return e.code;
    }
}

const failures = [];
async function check(c) {
    // The key as a user types it: the UTF-8 text file, first line.
    const key = path.join(golden, c.key.replace(/\.key$/, '.keytxt'));
    const expected = fs.readFileSync(path.join(golden, c.plain));
    const back = path.join(work, c.id + '.back');
    let code = await zarvelo('decrypt', '-a', c.algorithm, '-k', key, path.join(golden, c.cipher), back);
    if (code !== 0 || !fs.readFileSync(back).equals(expected)) failures.push(`${c.id}: decrypt (exit ${code})`);

    const box = path.join(work, c.id + '.box');
    code = await zarvelo('encrypt', '-a', c.algorithm, '-k', key, path.join(golden, c.plain), box);
    if (code !== 0) failures.push(`${c.id}: encrypt (exit ${code})`);
    else if (c.algorithm === 'rc4' && !fs.readFileSync(box).equals(fs.readFileSync(path.join(golden, c.cipher))))
        failures.push(`${c.id}: RC4 output differs`);
    code = await zarvelo('decrypt', '-a', c.algorithm, '-k', key, '-f', box, back);
    if (code !== 0 || !fs.readFileSync(back).equals(expected)) failures.push(`${c.id}: round trip (exit ${code})`);
    fs.rmSync(box, { force: true });
    fs.rmSync(back, { force: true });
}

// A few at a time: each is a process of its own.
const queue = [...rows];
await Promise.all(Array.from({ length: 4 }, async () => {
    for (let c; (c = queue.shift());) await check(c);
}));
fs.rmSync(work, { recursive: true, force: true });
if (rows.length < 200) failures.push(`only ${rows.length} cases in the manifest`);
if (failures.length) {
    console.error(failures.slice(0, 20).join('\n'));
    console.error(`${failures.length} of ${rows.length} golden cases failed through ${command}`);
    process.exit(1);
}
console.log(`${rows.length} golden cases through ${path.relative(root, command)}: decrypted, round trip, RC4 bytes`);
