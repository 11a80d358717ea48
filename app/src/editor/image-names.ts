// Names and links of attached images.

export const imageExtensions: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "image/bmp": "bmp",
  "image/avif": "avif",
};

export const extensionForType = (type: string): string => imageExtensions[type] ?? "png";

export const isImageType = (type: string): boolean => type.startsWith("image/");

/** A pasted image keeps its own name unless it has none or the browser's generic "image.png". */
export function pastedImageName(name: string, type: string, nowMs: number): string {
  return name === "" || name === "image.png" ? `pasted-${nowMs}.${extensionForType(type)}` : name;
}

export function droppedImageName(name: string, nowMs: number): string {
  return name === "" ? `image-${nowMs}.png` : name;
}

/** The last segment of a path split at "/" or "\", "image" when empty. */
export function lastSegment(path: string): string {
  return path.split(/[/\\]/).pop() || "image";
}

/** The name without its last extension. */
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

export function imageLink(name: string, target: string): string {
  return `![${withoutExtension(name)}](${target})`;
}

export const IMAGE_DIALOG_FILTER = {
  name: "Images",
  extensions: ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "avif"],
};
