// The head's script: the root of what runs in the page's head, before the styles and the body
// are read (bundled as head.js, apart from the page's own script, app.js, which is deferred).
// The boot's first reads are asked first, so that they are on their way while the rest of the
// page loads; the font list is measured after, as it takes a layout of its own.

import { askEarlyReads } from "./early-reads.js";
import { chooseFontList } from "./font-list.js";

askEarlyReads();
chooseFontList();
