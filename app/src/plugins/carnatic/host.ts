// The host's API object as the music plugin keeps it; every music tool reaches the host through it.
import type { PluginApi } from "../host/types";

export let hostApi: PluginApi | null = null;

export function setHostApi(api: PluginApi | null): void {
  hostApi = api;
}
