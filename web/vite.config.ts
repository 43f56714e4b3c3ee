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
  },
})
