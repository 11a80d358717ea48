// The separator's two simplest test models as ONNX bytes, written with the protocol-buffer wire
// format by hand: "identity" hands the mixture's magnitudes back as the voice, "zero" gives silence.

function varint(v) {
  const out = [];
  let n = BigInt(v);
  while (n >= 0x80n) {
    out.push(Number((n & 0x7fn) | 0x80n));
    n >>= 7n;
  }
  out.push(Number(n));
  return out;
}

class Message {
  bytes = [];
  varint(field, v) {
    this.bytes.push(...varint((field << 3) | 0), ...varint(v));
    return this;
  }
  text(field, s) {
    return this.raw(field, [...Buffer.from(s)]);
  }
  message(field, m) {
    return this.raw(field, m.bytes);
  }
  raw(field, data) {
    this.bytes.push(...varint((field << 3) | 2), ...varint(data.length), ...data);
    return this;
  }
}

const FLOAT = 1;

function valueInfo(name, withShape) {
  const tensor = new Message().varint(1, FLOAT);
  if (withShape) {
    const shape = new Message();
    for (const d of [1, 2, 2049]) shape.message(1, new Message().varint(1, d));
    shape.message(1, new Message().text(2, "T"));
    tensor.message(2, shape);
  }
  return new Message().text(1, name).message(2, new Message().message(1, tensor));
}

/** The model's bytes: "identity" or "zero". */
export function testModel(kind) {
  const node = new Message();
  for (const input of kind === "zero" ? ["mag", "mag"] : ["mag"]) node.text(1, input);
  node.text(2, "vocal_mag").text(3, "n0").text(4, kind === "zero" ? "Sub" : "Identity");
  const graph = new Message().message(1, node).text(2, "separation-test").message(11, valueInfo("mag", true)).message(12, valueInfo("vocal_mag", false));
  return Buffer.from(new Message().varint(1, 8).message(7, graph).message(8, new Message().varint(2, 13)).bytes);
}
