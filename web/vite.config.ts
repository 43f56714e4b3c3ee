/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The address a development build of the program loads the page from.
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    // The shell serves the files from memory; a source map would only be dead weight there.
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    include: ['test/unit/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Component tests render whole faces of the page; on a loaded two-core machine one click can
    // take seconds. The guard is for a hung test, not a measure of speed.
    testTimeout: 20_000,
    // The page bundles mammoth's browser build, which reads an ArrayBuffer; its Node build, which
    // the tests would otherwise load, wants a Buffer. The package ships the browser build whole.
    alias: [{ find: /^mammoth$/, replacement: 'mammoth/mammoth.browser.js' }],
  },
})
