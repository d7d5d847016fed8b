// Lint of the page: the rules of hooks and every effect's dependencies.
// The parser is Babel's: the TypeScript compiler in use has no JavaScript
// interface for a linter's parser to call, and only the syntax is needed here
// (types are checked by tsc).
import babelParser from "@babel/eslint-parser";
import reactHooks from "eslint-plugin-react-hooks";

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: { babelrc: false, configFile: false, parserOpts: { plugins: ["typescript", "jsx"] } },
      },
    },
    plugins: { "react-hooks": reactHooks },
    // No comment turns a rule off: a dependency left out is fixed, not hidden.
    linterOptions: { noInlineConfig: true },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
];
