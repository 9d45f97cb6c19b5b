// Lint rules of the page. Texts that come from the backend (titles, paths, error messages) are
// always shown as text, so `v-html` is an error everywhere.
import { defineConfig } from "eslint/config";
import js from "@eslint/js";
import pluginVue from "eslint-plugin-vue";
import tseslint from "typescript-eslint";
import globals from "globals";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  pluginVue.configs["flat/recommended"],
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ["src/**", "tests/**", "bench/**"],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ["scripts/**", "*.config.*"],
    languageOptions: { globals: globals.node },
  },
  {
    rules: {
      "vue/no-v-html": "error",
    },
  },
);
