// node node_url_parse.js [--seconds S] [--samples K] urltestdata.json
// The same work as bench_url_parse, through Node's URL, for the same three
// sets of the test data's inputs (each with its base where the case has
// one): "valid" (cases that parse: new URL, then href), "failing" (cases that
// must fail: URL.canParse, so Node's exception cost does not count against
// it) and "all" (new URL for valid cases, URL.canParse for failing ones).
// Each set is timed K times for S/K/3 seconds; prints one line per set:
// "<set> urls_per_second r1 r2 ... rK".
'use strict';
const fs = require('fs');

let seconds = 3;
let samples = 7;
let file = null;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--seconds') seconds = Number(args[++i]);
  else if (args[i] === '--samples') samples = Number(args[++i]);
  else file = args[i];
}
if (!file) {
  console.error('usage: node node_url_parse.js [--seconds S] [--samples K] urltestdata.json');
  process.exit(2);
}
const cases = JSON.parse(fs.readFileSync(file, 'utf8'))
  .filter((c) => typeof c === 'object')
  .map((c) => ({ input: c.input, base: c.base, failing: c.failure === true }));

let sink = 0;
function once(c) {
  if (c.failing) {
    if (c.base === null ? URL.canParse(c.input) : URL.canParse(c.input, c.base)) sink++;
    return;
  }
  try {
    const url = c.base === null ? new URL(c.input) : new URL(c.input, c.base);
    sink += url.href.length;
  } catch (e) {
    // Node differs from the data on a few inputs: a failure is a result too
  }
}

function rate(set, sampleSeconds) {
  let urls = 0;
  const start = process.hrtime.bigint();
  const deadline = start + BigInt(Math.round(sampleSeconds * 1e9));
  do {
    for (let round = 0; round < 20; round++) {
      for (const c of set) once(c);
      urls += set.length;
    }
  } while (process.hrtime.bigint() < deadline);
  return urls / (Number(process.hrtime.bigint() - start) / 1e9);
}

const sets = {
  all: cases,
  valid: cases.filter((c) => !c.failing),
  failing: cases.filter((c) => c.failing),
};
rate(cases, 0.2);  // warm the JIT before the first sample
for (const [name, set] of Object.entries(sets)) {
  const rates = [];
  for (let i = 0; i < samples; i++) rates.push(Math.round(rate(set, seconds / samples / 3)));
  console.log(`${name} urls_per_second ${rates.join(' ')}`);
}
console.error(`node: ${cases.length} cases (${sets.valid.length} valid, ${sets.failing.length} failing); sink ${sink}`);
