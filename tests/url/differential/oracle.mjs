// The reference side of the URL parser's differential fuzzing: the npm package whatwg-url
// parses each input with the URL Standard's basic URL parser, without a base. The version
// is pinned (16.0.1, the newest that runs on Node.js 20; its IDNA tables follow Unicode
// 17) because the fuzzer knows its one defect (see fuzz_url_differential.cpp).
//
//   node oracle.mjs                  answers frames on standard input (below)
//   node oracle.mjs --seeds DIR DATA writes fuzzing seeds made from the test data in DATA
//
// A request is a 4-byte little-endian length and that many bytes of UTF-8. The answer
// is one byte (1 parsed, 0 failed), a 4-byte little-endian length and the serialized
// URL in UTF-8 (empty on failure). The length 0xFFFFFFFF, with no bytes after it, asks
// for the code point sweep instead: the answer's text holds, for every scalar value from
// U+0080 on, "a" followed by it through the URL Standard's domain to ASCII (whatwg-url's
// own tr46, with the same options), one line each, an empty line for a failure.
import fs from "node:fs";
import path from "node:path";
import tr46 from "tr46";
import { parseURL, serializeURL } from "whatwg-url";

const sweepRequest = 0xffffffff;

// Retries a blocking call that a signal or a non-blocking pipe interrupted.
function retrying(call) {
  for (;;) {
    try {
      return call();
    } catch (error) {
      if (error.code !== "EAGAIN" && error.code !== "EINTR") throw error;
    }
  }
}

function readExactly(length) {
  const buffer = Buffer.alloc(length);
  let filled = 0;
  while (filled < length) {
    const count = retrying(() => fs.readSync(0, buffer, filled, length - filled, null));
    if (count === 0) return null;
    filled += count;
  }
  return buffer;
}

function writeAll(buffer) {
  let written = 0;
  while (written < buffer.length) {
    written += retrying(() => fs.writeSync(1, buffer, written));
  }
}

function sweep() {
  const lines = [];
  for (let codePoint = 0x80; codePoint <= 0x10ffff; ++codePoint) {
    if (codePoint >= 0xd800 && codePoint <= 0xdfff) continue;
    const ascii = tr46.toASCII(`a${String.fromCodePoint(codePoint)}`, {
      checkHyphens: false,
      checkBidi: true,
      checkJoiners: true,
      useSTD3ASCIIRules: false,
      transitionalProcessing: false,
      verifyDNSLength: false,
      ignoreInvalidPunycode: false
    });
    lines.push(ascii ?? "");
  }
  return lines.join("\n");
}

function serve() {
  for (;;) {
    const header = readExactly(4);
    if (header === null) return;
    const length = header.readUInt32LE(0);
    if (length === sweepRequest) {
      const text = Buffer.from(sweep(), "utf8");
      const answer = Buffer.alloc(5 + text.length);
      answer.writeUInt8(1, 0);
      answer.writeUInt32LE(text.length, 1);
      text.copy(answer, 5);
      writeAll(answer);
      continue;
    }
    const body = readExactly(length);
    if (body === null) return;
    const url = parseURL(body.toString("utf8"));
    const href = Buffer.from(url === null ? "" : serializeURL(url), "utf8");
    const answer = Buffer.alloc(5 + href.length);
    answer.writeUInt8(url === null ? 0 : 1, 0);
    answer.writeUInt32LE(href.length, 1);
    href.copy(answer, 5);
    writeAll(answer);
  }
}

// Every input of the conformance data as a whole URL: the cases without a base as they
// are, and each domain case as the host of an https URL.
function writeSeeds(directory, data) {
  const read = name => JSON.parse(fs.readFileSync(path.join(data, name), "utf8"));
  const inputs = new Set();
  for (const test of read("urltestdata.json")) {
    if (typeof test === "object" && test.base === null) inputs.add(test.input);
  }
  for (const name of ["toascii.json", "IdnaTestV2.json"]) {
    for (const test of read(name)) {
      if (typeof test === "object") inputs.add(`https://${test.input}/x`);
    }
  }
  fs.mkdirSync(directory, { recursive: true });
  let index = 0;
  for (const input of inputs) {
    fs.writeFileSync(path.join(directory, `data-${index++}`), input, "utf8");
  }
}

if (process.argv[2] === "--seeds") {
  writeSeeds(process.argv[3], process.argv[4]);
} else {
  serve();
}
