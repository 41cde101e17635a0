// The project version, put in by the build (vite.config.ts).
declare const __DERVALON_VERSION__: string;
