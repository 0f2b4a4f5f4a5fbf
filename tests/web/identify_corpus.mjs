// The contents of the native identify tests, written by the native build's
// identify_corpus and encrypted by its zarvelo-cli with every algorithm
// under the key "geheim", with the few short files whose size decides what
// is tried. Shared by the node command's test and the page's.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const kAlgorithms = [['blowfish', 'Blowfish'], ['des', 'DES'], ['gost', 'GOST'], ['idea', 'IDEA'],
                     ['loki91', 'Loki91'], ['rc4', 'RC4']];

// zarvelo-cli and identify_corpus, as ./test builds them.
export function findNative(root) {
    for (const build of [process.env.ZARVELO_NATIVE_BUILD, 'build/test', 'build/release']) {
        if (!build) continue;
        const cli = path.resolve(root, build, 'cli/zarvelo-cli');
        const corpus = path.resolve(root, build, 'tests/cli/identify_corpus');
        if (fs.existsSync(cli) && fs.existsSync(corpus)) return { cli, corpus };
    }
    throw new Error('no native zarvelo-cli and identify_corpus: run ./test first, or set ZARVELO_NATIVE_BUILD');
}

// The encrypted files in `dir`: their path and name, what identify must say
// of each (the algorithm's shown name, the description's part, empty for
// none), and `sample` for one of each kind, under an algorithm that turns.
export function encryptedCorpus(root, dir) {
    const { cli, corpus } = findNative(root);
    execFileSync(corpus, [dir]);
    const kinds = fs.readFileSync(path.join(dir, 'kinds'), 'utf8').trim().split('\n').map((l) => l.split('\t'));
    // 20 bytes: no container, so only RC4 is tried; ten bytes of text are
    // too few to tell from random bytes.
    fs.writeFileSync(path.join(dir, 'kurz'), 'Zwanzig Bytes Text!\n');
    fs.writeFileSync(path.join(dir, 'zehn'), 'Zehn Byte\n');
    const files = [];
    const add = (plain, [option, shown], described, sample) => {
        const file = path.join(dir, `${plain}.${option}`);
        execFileSync(cli, ['encrypt', '-q', '-a', option, path.join(dir, plain), file],
                     { env: { PATH: process.env.PATH, ZARVELO_KEY: 'geheim' } });
        files.push({ file, name: path.basename(file), shown, described, sample });
    };
    kinds.forEach(([name, described], i) => {
        kAlgorithms.forEach((algorithm, j) => add(name, algorithm, described, j === i % kAlgorithms.length));
    });
    add('kurz', kAlgorithms[5], 'ASCII text', true);
    add('zehn', kAlgorithms[3], '', true);
    return files;
}
