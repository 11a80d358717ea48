// The host's API object as the music plugin keeps it; every music tool reaches the host through it,
// the sound tools through the part of it handed down to them with the live settings.
import type { PluginApi } from "../host/types";
import { currentSettings } from "./settings";
import { setSoundHost, setSoundSettings } from "./sound/host";

export let hostApi: PluginApi | null = null;

export function setHostApi(api: PluginApi | null): void {
  hostApi = api;
  setSoundHost(api);
  setSoundSettings(() => currentSettings);
}
