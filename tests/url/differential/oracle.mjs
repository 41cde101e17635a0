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
// URL in UTF-8 (empty on failure).
import fs from "node:fs";
import path from "node:path";
import { parseURL, serializeURL } from "whatwg-url";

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

function serve() {
  for (;;) {
    const header = readExactly(4);
    if (header === null) return;
    const body = readExactly(header.readUInt32LE(0));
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
