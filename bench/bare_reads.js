// SPDX-License-Identifier: MIT
// The bare reads of a file's first 261 bytes that the benchmark's floors
// try (bench/page.js in Chromium, bench/engines.js in every engine), by
// name. Each takes the file and the record's end and gives a promise of
// the bytes read (at least the record's, where the file holds them). Run
// in the page, as the source of bareReads: it may use nothing but its
// arguments and the page.
"use strict";

function bareReads() {
  return {
    "size, then slice(0, 261).arrayBuffer()": (file, end) =>
      file.slice(0, Math.min(file.size, end)).arrayBuffer().then(bytes => new Uint8Array(bytes)),
    "stream(), its chunks up to byte 261": async (file, end) => {
      const reader = file.stream().getReader();
      const chunks = [];
      for (let length = 0; length < end;) {
        const {done, value} = await reader.read();
        if (done) break;
        chunks.push(value);
        length += value.length;
      }
      reader.cancel().catch(() => {});
      return chunks.length === 1 ? chunks[0] : new Uint8Array(await new Blob(chunks).arrayBuffer());
    },
    "arrayBuffer() of the whole file": async file => new Uint8Array(await file.arrayBuffer()),
  };
}

module.exports = {bareReads};
