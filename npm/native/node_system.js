// System calls that the WebAssembly builds answer differently from
// emscripten's defaults. Linked in with --js-library.
mergeInto(LibraryManager.library, {
  // emscripten "maps" a file by copying the whole range into the heap and
  // never frees the copy. Saying that files cannot be mapped makes the tool
  // take its plain-read path instead, which reads only the bytes it needs.
  _mmap_js: function() {
    return -{{{ cDefine('ENODEV') }}};
  },
});
