// node node_url_parse.js [--seconds S] urltestdata.json
// The same work as bench_url_parse, through Node's URL: every input of the
// test data, with its base where the case has one, over and over for about
// S seconds. Prints "urls_per_second N".
'use strict';
const fs = require('fs');

let seconds = 3;
let file = null;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--seconds') seconds = Number(args[++i]);
  else file = args[i];
}
if (!file) {
  console.error('usage: node node_url_parse.js [--seconds S] urltestdata.json');
  process.exit(2);
}
const cases = JSON.parse(fs.readFileSync(file, 'utf8'))
  .filter((c) => typeof c === 'object')
  .map((c) => ({ input: c.input, base: c.base }));

let urls = 0, ok = 0, hrefBytes = 0;
const start = process.hrtime.bigint();
const deadline = start + BigInt(Math.round(seconds * 1e9));
do {
  for (let round = 0; round < 20; round++) {
    for (const c of cases) {
      try {
        const url = c.base === null ? new URL(c.input) : new URL(c.input, c.base);
        ok++;
        hrefBytes += url.href.length;
      } catch (e) {
        // a failure is a result too
      }
      urls++;
    }
  }
} while (process.hrtime.bigint() < deadline);
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`cases ${cases.length}, parsed ${urls} URLs (${ok} valid, ${hrefBytes} href chars) in ${elapsed.toFixed(2)} s`);
console.log(`urls_per_second ${Math.round(urls / elapsed)}`);
