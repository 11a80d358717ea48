// The notation language: parsing, validation, sequencing.
export * from "./score";
export * from "./parse";
export * from "./sequence";
export * from "./validate";
export * from "./western";
export * from "./blocks";
export { blockFindings } from "./marks";
export * from "./fence";
export * from "./model";
