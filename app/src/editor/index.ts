// The Markdown editor and its bars, as the page uses them.
export { createMarkdownEditor, watchEditorUpdates, type MarkdownEditorHandle, type MarkdownEditorOptions, type EditorChange } from "./editor";
export { attachFormatBar, attachFloatBar, attachStats, placeFloatBar, updateStats, updateTableGroup, type EditorGetter } from "./bars";
export { attachImage, pickImage } from "./images";
export { currentPrefs, defaultPrefs, editorFonts, setCurrentPrefs, buildPrefExtensions, type EditorPrefs } from "./prefs";
export { setDiagnosticMarks, type DiagnosticMark } from "./diagnostics";
export { insertAtCaret } from "./commands";
