'use strict';
// Loaded ahead of the command (node --require) to take away the signal
// handles that a worker thread watches with: the command then runs in a
// worker thread, as it does where Node gives no such handles. The rest of
// process.binding() stays: the module's file system layer takes its
// constants from it.
const binding = process.binding;
process.binding = function (name) {
  if (name === 'signal_wrap') throw new Error('No such module: signal_wrap');
  return binding.call(this, name);
};
