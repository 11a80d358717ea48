// The music plugin's reference data, for every part of the plugin and for scripts that drive the page.
export * from "./swaras";
export * from "./ragas";
export * from "./talas";
export * from "./hindustani";
export * from "./kritis";
export * from "./ornaments";
export * from "./lookup";
