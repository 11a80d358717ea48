// The four core plugins, in the order the plugin list holds them.
import type { PluginDefinition } from "../host/types";
import { tasksPlugin } from "./tasks";
import { backlinksPlugin } from "./backlinks";
import { dailyNotesPlugin } from "./daily-notes";
import { graphViewPlugin } from "./graph-view";

export const corePlugins: readonly PluginDefinition[] = [tasksPlugin, backlinksPlugin, dailyNotesPlugin, graphViewPlugin];
