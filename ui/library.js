// The page's larger libraries, loaded when first used instead of at start: a
// session that never opens the reading view or History never holds them.
// Each is a vendored script under vendor/, added to the page once (the
// Content-Security-Policy allows the page's own scripts only, which these
// are); load() answers a promise that settles once they have run. A script
// that fails to load is taken out again, so the next use tries anew.
"use strict";

const Library = {
  FILES: {
    markdown: ["vendor/markdown-it.min.js", "vendor/purify.min.js"], // the reading view (model/markdown.js)
    diff: ["vendor/diff.min.js"],                                    // the History panel's differences
    deflate: ["vendor/fflate.min.js"],                               // packed versions (model/version_pack.js)
    turndown: ["vendor/turndown.js", "vendor/turndown-plugin-gfm.js"], // Evernote's notes to Markdown (model/importers/enex.js)
  },
  loading: {}, // name -> the promise of its scripts
  loaded: {},  // name -> true once they have run

  ready(name) { return this.loaded[name] === true; },

  load(name) {
    if (!this.loading[name]) {
      this.loading[name] = Promise.all(this.FILES[name].map((src) => this.add(src))).then(
        () => { this.loaded[name] = true; },
        (error) => { delete this.loading[name]; throw error; });
    }
    return this.loading[name];
  },

  add(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.async = false; // in the order given: one library may stand on another
      script.onload = () => resolve();
      script.onerror = () => {
        script.remove();
        reject(new Error("could not load " + src));
      };
      document.head.appendChild(script);
    });
  },
};

window.Library = Library;
