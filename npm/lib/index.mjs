// brenvik in memory, as an ES module: `import { run } from 'brenvik'`.
// The same API as index.js (see index.d.ts), which this module loads.
import { createRequire } from 'node:module';

const api = createRequire(import.meta.url)('./index.js');

export const run = api.run;
export default api;
