// The command names the kit calls and the error texts it sorts into codes
// must be the application's own: each one is looked for as a string literal
// in the C++ sources, so a name or text changed there cannot silently break
// a kit function or turn a known refusal into "failed".
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { it } from 'node:test';

import { COMMANDS, ERROR_TEXTS, errorCode } from '../kestrova.js';

const SOURCES = fileURLToPath(new URL('../../../src', import.meta.url));

function sourceText(dir) {
  let text = '';
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) text += sourceText(path);
    else if (/\.(cpp|h|in)$/.test(name)) text += readFileSync(path, 'utf8') + '\n';
  }
  return text;
}

it('every command name and known text is a string literal of the application', () => {
  const source = sourceText(SOURCES);
  const missing = COMMANDS.filter((name) => !source.includes(JSON.stringify(name)));
  for (const entry of ERROR_TEXTS) {
    if (entry.exact !== undefined && !source.includes(JSON.stringify(entry.exact))) missing.push(entry.exact);
    if (entry.prefix !== undefined && !source.includes('"' + entry.prefix)) missing.push(entry.prefix + '…');
    if (entry.suffix !== undefined && !source.includes(entry.suffix + '"')) missing.push('…' + entry.suffix);
  }
  assert.deepEqual(missing, []);
});

it('each text gets its own code; anything else is "failed"', () => {
  for (const entry of ERROR_TEXTS) {
    const sample = entry.exact ?? `${entry.prefix ?? ''}x${entry.suffix ?? ''}`;
    assert.equal(errorCode(sample), entry.code, sample);
  }
  for (const other of ['', 'not allowed from this page.', 'command  is fine', 'apps-running:', 'Invalid method'])
    assert.equal(errorCode(other), 'failed', other);
});
