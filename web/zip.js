// A ZIP archive of stored (uncompressed) entries, each with its CRC-32: all
// that a handful of small text files needs, and what every unzip tool reads.
// A classic script: the worker loads it with importScripts (it defines
// self.storedZip); Node can require it.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.storedZip = factory().storedZip;
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  const CRC_TABLE = (function () {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // MS-DOS time and date, in local time as unzip tools show them; 1980 is
  // the earliest year the format holds.
  function dosTimeDate(date) {
    const year = Math.max(date.getFullYear(), 1980);
    return {
      time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    };
  }

  // entries: [{ name, bytes: Uint8Array }] in the order they go in; names in
  // UTF-8 (flag bit 11). Returns the archive as one Uint8Array.
  function storedZip(entries, modified) {
    if (entries.length > 0xffff) throw new RangeError('too many files for a ZIP archive');
    const stamp = dosTimeDate(modified || new Date());
    const encoder = new TextEncoder();
    const prepared = entries.map(function (entry) {
      if (entry.bytes.length > 0xfffffffe) throw new RangeError(entry.name + ' is too large for a ZIP archive');
      return { name: encoder.encode(entry.name), bytes: entry.bytes, crc: crc32(entry.bytes) };
    });
    let localSize = 0;
    let centralSize = 0;
    for (const entry of prepared) {
      localSize += 30 + entry.name.length + entry.bytes.length;
      centralSize += 46 + entry.name.length;
    }
    if (localSize + centralSize > 0xfffffffe) throw new RangeError('the patch files are too large for a ZIP archive');
    const out = new Uint8Array(localSize + centralSize + 22);
    const view = new DataView(out.buffer);
    let at = 0;
    const u16 = function (value) { view.setUint16(at, value, true); at += 2; };
    const u32 = function (value) { view.setUint32(at, value, true); at += 4; };
    const put = function (bytes) { out.set(bytes, at); at += bytes.length; };
    // The fields that local and central headers share, from "version needed".
    const common = function (entry) {
      u16(10);       // version needed to extract: 1.0, stored
      u16(0x0800);   // flags: names are UTF-8
      u16(0);        // method: stored
      u16(stamp.time);
      u16(stamp.date);
      u32(entry.crc);
      u32(entry.bytes.length);  // compressed size
      u32(entry.bytes.length);  // uncompressed size
      u16(entry.name.length);
      u16(0);        // extra field length
    };
    const offsets = [];
    for (const entry of prepared) {
      offsets.push(at);
      u32(0x04034b50);
      common(entry);
      put(entry.name);
      put(entry.bytes);
    }
    const centralStart = at;
    prepared.forEach(function (entry, i) {
      u32(0x02014b50);
      u16(20);       // made by: MS-DOS attributes, 2.0
      common(entry);
      u16(0);        // comment length
      u16(0);        // disk number
      u16(0);        // internal attributes
      u32(0);        // external attributes
      u32(offsets[i]);
      put(entry.name);
    });
    u32(0x06054b50);
    u16(0);        // this disk
    u16(0);        // the disk where the central directory starts
    u16(prepared.length);
    u16(prepared.length);
    u32(centralSize);
    u32(centralStart);
    u16(0);        // comment length
    return out;
  }

  return { storedZip: storedZip, crc32: crc32 };
});
