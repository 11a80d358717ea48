/*
 * Builds small ONNX models byte by byte, without the protobuf library. Message encodes fields in
 * call order; node_proto, value_info and model_proto nest such messages into a complete model.
 * model_bytes starts from an identity graph and changes only what the requested variant needs, and
 * write_model stores the result as a file for code that loads models by path. The bare field
 * numbers are those of the ONNX schema.
 */
#include "onnx_models.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "quorin/base/file_io.hpp"

namespace quorin::audiosep::testing {
namespace {

// Protocol buffers, just the wire format: varints and length-delimited fields.
class Message {
 public:
  Message& varint(int field, std::uint64_t v) {
    key(field, 0);
    raw_varint(v);
    return *this;
  }
  Message& bytes(int field, const std::string& s) {
    key(field, 2);
    raw_varint(s.size());
    out_ += s;
    return *this;
  }
  // A nested message is encoded like a string, behind its length, so the inner message must be
  // complete before it is added.
  Message& message(int field, const Message& m) { return bytes(field, m.out_); }
  const std::string& str() const { return out_; }

 private:
  // The key combines field number and wire type: field 2 with wire type 2 gives 0x12.
  void key(int field, int wire) { raw_varint(static_cast<std::uint64_t>(field) << 3 | static_cast<unsigned>(wire)); }
  void raw_varint(std::uint64_t v) {
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
    // 02. Zero still yields one byte.
    while (v >= 0x80) {
      out_.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  std::string out_;
};

constexpr int kFloat = 1;
constexpr int kInt64 = 7;

struct Node {
  std::string op;
  std::vector<std::string> inputs;
  std::string output;
  std::optional<Message> attribute;
};

Message attribute_int(const std::string& name, std::int64_t v) {
  // Field 3 holds the integer, and field 20 declares the attribute type, where 2 means a single
  // integer.
  return Message().bytes(1, name).varint(3, static_cast<std::uint64_t>(v)).varint(20, 2);
}
Message attribute_ints(const std::string& name, std::int64_t v) {
  // Field 8 is the repeated integer field and type 7 a list of integers; the list here has one
  // element.
  return Message().bytes(1, name).varint(8, static_cast<std::uint64_t>(v)).varint(20, 7);
}

Message node_proto(const Node& n, int index) {
  Message m;
  for (const auto& in : n.inputs) m.bytes(1, in);
  m.bytes(2, n.output).bytes(3, "n" + std::to_string(index)).bytes(4, n.op);
  if (n.attribute) m.message(5, *n.attribute);
  return m;
}

// A tensor value description; without dims the shape is left open.
Message value_info(const std::string& name, int elem_type, std::optional<std::int64_t> frames, bool with_shape) {
  Message tensor;
  tensor.varint(1, static_cast<std::uint64_t>(elem_type));
  if (with_shape) {
    Message shape;
    for (std::int64_t d : {1, 2, 2049}) shape.message(1, Message().varint(1, static_cast<std::uint64_t>(d)));
    // A dimension is either a number in field 1 or a symbolic name in field 2. The name "T" leaves
    // the frame count open.
    shape.message(1, frames ? Message().varint(1, static_cast<std::uint64_t>(*frames)) : Message().bytes(2, "T"));
    tensor.message(2, shape);
  }
  return Message().bytes(1, name).message(2, Message().message(1, tensor));
}

struct Graph {
  std::vector<Node> nodes;
  std::string input = "mag";
  std::string output = "vocal_mag";
  int output_type = kFloat;
  std::optional<std::int64_t> frames;
};

std::string model_proto(const Graph& g) {
  Message graph;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) graph.message(1, node_proto(g.nodes[i], static_cast<int>(i)));
  graph.bytes(2, "separation-test");
  graph.message(11, value_info(g.input, kFloat, g.frames, true));
  // The output is declared without a shape, so the same description also fits the model that
  // reduces the frame axis.
  graph.message(12, value_info(g.output, g.output_type, std::nullopt, false));
  // Model fields: 1 is the IR version, 7 the graph and 8 the operator set, here version 13.
  return Message().varint(1, 8).message(7, graph).message(8, Message().varint(2, 13)).str();
}

Graph identity() { return Graph{{Node{"Identity", {"mag"}, "vocal_mag", {}}}}; }

}  // namespace

std::string model_bytes(TestModel model) {
  Graph g = identity();
  switch (model) {
    case TestModel::Identity: break;
    case TestModel::Zero: g.nodes = {Node{"Sub", {"mag", "mag"}, "vocal_mag", {}}}; break;
    case TestModel::Negation: g.nodes = {Node{"Neg", {"mag"}, "vocal_mag", {}}}; break;
    case TestModel::Doubling: g.nodes = {Node{"Add", {"mag", "mag"}, "vocal_mag", {}}}; break;
    case TestModel::NaN:
      // Subtracting mag from itself gives zeros, and dividing zero by zero gives NaN in every
      // element.
      g.nodes = {Node{"Sub", {"mag", "mag"}, "zero", {}}, Node{"Div", {"zero", "zero"}, "vocal_mag", {}}};
      break;
    case TestModel::Int64Output:
      g.nodes = {Node{"Cast", {"mag"}, "vocal_mag", attribute_int("to", kInt64)}};
      // The declared type has to change along with the Cast, so that the model itself stays
      // consistent.
      g.output_type = kInt64;
      break;
    case TestModel::MisnamedOutput:
      g.nodes = {Node{"Identity", {"mag"}, "voice", {}}};
      g.output = "voice";
      break;
    case TestModel::MisnamedInput:
      g.nodes = {Node{"Identity", {"spectrum"}, "vocal_mag", {}}};
      g.input = "spectrum";
      break;
    case TestModel::FixedFrames: g.frames = 5; break;
    case TestModel::ShortOutput:
      // Axis 3 is the frame axis. ReduceMax keeps reduced axes by default, so the result is [1, 2,
      // 2049, 1], or 4098 values.
      g.nodes = {Node{"ReduceMax", {"mag"}, "vocal_mag", attribute_ints("axes", 3)}};
      break;
    case TestModel::Garbage: return "this is not an ONNX model\n\x01\x02\x03";
  }
  return model_proto(g);
}

std::string write_model(const std::string& dir, TestModel model) {
  // The enum value is part of the name, so different models in one folder do not overwrite each
  // other, while repeated calls for one model reuse its path.
  const std::string path = dir + "/model-" + std::to_string(static_cast<int>(model)) + ".onnx";
  if (auto ok = base::write_file_atomic(path, path + ".tmp", model_bytes(model)); !ok)
    throw std::runtime_error("cannot write a test model: " + ok.error());
  return path;
}

}  // namespace quorin::audiosep::testing
