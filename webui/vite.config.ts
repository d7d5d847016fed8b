import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Every file the page loads comes out of this build and is served from the
// program's own origin; relative addresses keep it independent of that origin.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8192,
    sourcemap: false,
  },
  worker: { format: "es" },
  server: { port: 1420, strictPort: true },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
