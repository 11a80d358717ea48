/*
 * Loads the ONNX Runtime with dlopen and calls it through its table of C function pointers, so the
 * runtime's own headers are not needed. run_vocal_model drives one inference: it fetches the
 * process-wide runtime, builds a session from the model file, wraps the caller's magnitudes in a
 * tensor, runs the model and checks the output named vocal_mag before handing it out. Sessions,
 * options, tensors and their infos go into Owned pointers, and Api::check turns each status into a
 * std::expected. The values handed out stay in the runtime's memory, so ModelOutput carries the
 * output, its session and the runtime with it.
 */
#include "onnx_runtime.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "quorin/base/file_io.hpp"

namespace quorin::audiosep::detail {

// Opaque handles of the runtime.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;

namespace {

// The C API is a table of function pointers; each entry is declared here by its slot, with the
// signature the runtime gives it. Unless noted, an entry returns a status that is null on success.
using AnyFn = void (*)();
constexpr std::uint32_t kApiVersion = 17;
constexpr int kLogWarning = 2;
constexpr int kElementFloat = 1;
constexpr int kArenaAllocator = 1;
constexpr int kDefaultMemType = 0;

// Ties a table index to the signature found there. Api::call casts to that signature without any
// check, so a wrong slot or parameter list still compiles and then calls the wrong function or
// passes the wrong arguments.
template <std::size_t Slot, class Fn>
struct Entry {
  static constexpr std::size_t slot = Slot;
  using type = Fn;
};
using GetErrorMessage = Entry<2, const char* (*)(const OrtStatus*)>;
using CreateEnv = Entry<3, OrtStatus* (*)(int, const char*, OrtEnv**)>;
using CreateSession = Entry<7, OrtStatus* (*)(const OrtEnv*, const char*, const OrtSessionOptions*, OrtSession**)>;
using Run = Entry<9, OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*,
                                    std::size_t, const char* const*, std::size_t, OrtValue**)>;
using CreateSessionOptions = Entry<10, OrtStatus* (*)(OrtSessionOptions**)>;
using SessionGetOutputCount = Entry<31, OrtStatus* (*)(const OrtSession*, std::size_t*)>;
using SessionGetOutputName = Entry<37, OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**)>;
using CreateTensorWithData = Entry<49, OrtStatus* (*)(const OrtMemoryInfo*, void*, std::size_t, const std::int64_t*,
                                                      std::size_t, int, OrtValue**)>;
using IsTensor = Entry<50, OrtStatus* (*)(const OrtValue*, int*)>;
using GetTensorMutableData = Entry<51, OrtStatus* (*)(OrtValue*, void**)>;
using GetTensorElementType = Entry<60, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int*)>;
using GetTensorShapeElementCount = Entry<64, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t*)>;
using GetTensorTypeAndShape = Entry<65, OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo**)>;
using CreateCpuMemoryInfo = Entry<69, OrtStatus* (*)(int, int, OrtMemoryInfo**)>;
using AllocatorFree = Entry<76, OrtStatus* (*)(OrtAllocator*, void*)>;
using GetAllocatorWithDefaultOptions = Entry<78, OrtStatus* (*)(OrtAllocator**)>;
using ReleaseStatus = Entry<93, void (*)(OrtStatus*)>;
using ReleaseMemoryInfo = Entry<94, void (*)(OrtMemoryInfo*)>;
using ReleaseSession = Entry<95, void (*)(OrtSession*)>;
using ReleaseValue = Entry<96, void (*)(OrtValue*)>;
using ReleaseTensorTypeAndShapeInfo = Entry<99, void (*)(OrtTensorTypeAndShapeInfo*)>;
using ReleaseSessionOptions = Entry<100, void (*)(OrtSessionOptions*)>;

// Mirrors the struct that OrtGetApiBase returns a pointer to; the order of the two members is part
// of the binary interface and must not change.
struct OrtApiBase {
  const AnyFn* (*get_api)(std::uint32_t version);
  const char* (*get_version_string)();
};

// A thin view of the function table. It holds one pointer and owns nothing, so copies are cheap,
// but the library must stay loaded for as long as any copy is used.
class Api {
 public:
  explicit Api(const AnyFn* table) : table_(table) {}

  template <class E, class... A>
  auto call(A&&... args) const {
    // The entry type picks both the index and the cast: call<Run>(...) takes table_[9] and calls
    // it with Run's signature. The result is whatever that signature returns, a status for most
    // entries and nothing for the Release ones.
    return reinterpret_cast<typename E::type>(table_[E::slot])(std::forward<A>(args)...);
  }

  // Turns a status into its message and releases it.
  std::expected<void, std::string> check(OrtStatus* status) const {
    if (!status) return {};
    // The text belongs to the status, so it is copied into a string before the status is released.
    std::string message = call<GetErrorMessage>(status);
    call<ReleaseStatus>(status);
    return std::unexpected(std::move(message));
  }

 private:
  const AnyFn* table_;
};

}  // namespace

// What a successful load leaves behind. Each Releaser points at the api member here, so this
// object has to outlive every handle made through it.
struct LoadedRuntime {
  Api api;
  OrtEnv* env;  // kept for the life of the process
};

namespace {

std::expected<std::shared_ptr<const LoadedRuntime>, std::string> open_runtime(const std::string& path) {
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::unexpected(std::string("cannot load the ONNX Runtime library: ") + ::dlerror());
  // Every failure after dlopen goes through here, so a rejected candidate is unloaded before the
  // next is tried. On success the handle is dropped without dlclose, because the function table
  // lies inside the library.
  auto fail = [lib](std::string why) {
    ::dlclose(lib);
    return std::unexpected(std::move(why));
  };
  auto* get_base = reinterpret_cast<const OrtApiBase* (*)()>(::dlsym(lib, "OrtGetApiBase"));
  if (!get_base) return fail(path + " does not export OrtGetApiBase");
  const OrtApiBase* base = get_base();
  // get_api returns null when the library is too old to know the requested version, which is
  // reported apart from a missing export.
  const AnyFn* table = base ? base->get_api(kApiVersion) : nullptr;
  if (!table) return fail(path + " does not provide C API version " + std::to_string(kApiVersion));
  Api api(table);
  OrtEnv* env = nullptr;
  if (auto ok = api.check(api.call<CreateEnv>(kLogWarning, "quorin", &env)); !ok) return fail(ok.error());
  return std::make_shared<const LoadedRuntime>(LoadedRuntime{api, env});
}

// The runtime of the process, loaded on first use; a failed load is tried again next time, so
// installing the library does not need a restart.
std::expected<std::shared_ptr<const LoadedRuntime>, std::string> process_runtime() {
  static std::mutex mutex;
  static std::shared_ptr<const LoadedRuntime> loaded;
  // Held during the load as well, so threads that arrive together wait for one load and then share
  // its result.
  std::lock_guard lock(mutex);
  if (!loaded) {
    auto candidates = runtime_candidates();
    auto opened = load_runtime(candidates);
    // Returns without setting loaded, which is what lets the next call try again.
    if (!opened) return opened;
    loaded = *opened;
  }
  return loaded;
}

// Deleter that calls the runtime's own release function for the type. It keeps a pointer to the
// Api rather than a copy, so that Api must still exist when the handle is destroyed.
template <class T, class ReleaseEntry>
struct Releaser {
  const Api* api;
  void operator()(T* p) const {
    if (p) api->call<ReleaseEntry>(p);
  }
};
template <class T, class ReleaseEntry>
using Owned = std::unique_ptr<T, Releaser<T, ReleaseEntry>>;
using Session = Owned<OrtSession, ReleaseSession>;
using Value = Owned<OrtValue, ReleaseValue>;

// Gives runtime failures one fixed user-visible message and moves the detail into the cause.
Error inference_failed(std::string cause) { return Error::failed(kInferenceFailed, std::move(cause)); }

// The names of every output of the session, freed through the default allocator.
std::expected<std::vector<std::string>, std::string> output_names(const Api& api, const OrtSession* session) {
  OrtAllocator* allocator = nullptr;  // owned by the runtime, never released
  if (auto ok = api.check(api.call<GetAllocatorWithDefaultOptions>(&allocator)); !ok) return std::unexpected(ok.error());
  std::size_t count = 0;
  if (auto ok = api.check(api.call<SessionGetOutputCount>(session, &count)); !ok) return std::unexpected(ok.error());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (auto ok = api.check(api.call<SessionGetOutputName>(session, i, allocator, &name)); !ok)
      return std::unexpected(ok.error());
    // The string takes a copy, then the runtime's buffer goes back to the allocator that supplied
    // it. A failed free does not fail the call, but check still releases its status.
    names.emplace_back(name);
    (void)api.check(api.call<AllocatorFree>(allocator, name));
  }
  return names;
}

// Wraps mag in a tensor without copying it, so the buffer must stay alive and unmoved until the
// run is over. The size is passed in bytes and has to cover the shape: 5 frames need 2 * 2049 * 5
// = 20490 floats, or 81960 bytes.
std::expected<Value, std::string> input_tensor(const Api& api, std::span<float> mag, std::int64_t frames) {
  OrtMemoryInfo* raw_info = nullptr;
  if (auto ok = api.check(api.call<CreateCpuMemoryInfo>(kArenaAllocator, kDefaultMemType, &raw_info)); !ok)
    return std::unexpected(ok.error());
  Owned<OrtMemoryInfo, ReleaseMemoryInfo> info(raw_info, {&api});
  const std::int64_t shape[4] = {1, 2, static_cast<std::int64_t>(2049), frames};
  OrtValue* value = nullptr;
  if (auto ok = api.check(api.call<CreateTensorWithData>(info.get(), static_cast<void*>(mag.data()),
                                                         mag.size_bytes(), shape, std::size_t{4}, kElementFloat, &value));
      !ok)
    return std::unexpected(ok.error());
  return Value(value, {&api});
}

struct TensorFacts {
  int element_type;
  std::size_t element_count;
};

// Reads the element type and the total element count of an output. The tensor check comes first
// because a model output may also be a sequence or a map, which has no single tensor shape.
std::expected<TensorFacts, std::string> tensor_facts(const Api& api, const OrtValue* value) {
  int is_tensor = 0;
  if (auto ok = api.check(api.call<IsTensor>(value, &is_tensor)); !ok) return std::unexpected(ok.error());
  if (!is_tensor) return std::unexpected(std::string("output vocal_mag is not a tensor"));
  OrtTensorTypeAndShapeInfo* raw = nullptr;
  if (auto ok = api.check(api.call<GetTensorTypeAndShape>(value, &raw)); !ok) return std::unexpected(ok.error());
  // Owned from here on, so the early returns below release it too.
  Owned<OrtTensorTypeAndShapeInfo, ReleaseTensorTypeAndShapeInfo> info(raw, {&api});
  TensorFacts facts{};
  if (auto ok = api.check(api.call<GetTensorElementType>(info.get(), &facts.element_type)); !ok)
    return std::unexpected(ok.error());
  if (auto ok = api.check(api.call<GetTensorShapeElementCount>(info.get(), &facts.element_count)); !ok)
    return std::unexpected(ok.error());
  return facts;
}

}  // namespace

std::vector<std::string> runtime_candidates() {
  std::vector<std::string> out;
  // A variable that is set but empty counts as unset; otherwise an empty path would be tried
  // first.
  if (const char* env = std::getenv("QUORIN_ONNXRUNTIME"); env && *env) out.emplace_back(env);
#ifdef QUORIN_ONNXRUNTIME_DEFAULT
  out.emplace_back(QUORIN_ONNXRUNTIME_DEFAULT);
#endif
  out.emplace_back("libonnxruntime.so.1");
  return out;
}

// Each failure overwrites the previous reason. If the path from the environment fails and the
// system library is missing too, only the latter is reported; the initial text survives only when
// the list is empty.
std::expected<std::shared_ptr<const LoadedRuntime>, std::string> load_runtime(std::span<const std::string> candidates) {
  std::string why = "no ONNX Runtime library to load";
  for (const std::string& path : candidates) {
    auto opened = open_runtime(path);
    if (opened) return opened;
    why = opened.error();
  }
  return std::unexpected(why);
}

// Members are destroyed in reverse order: outputs, then session, then runtime. Keep this order,
// since releasing a value or session goes through the Api that the runtime pointer keeps alive.
struct ModelOutput::Handles {
  std::shared_ptr<const LoadedRuntime> runtime;
  Session session;
  std::vector<Value> outputs;
};

ModelOutput::ModelOutput(std::unique_ptr<Handles> handles, std::span<const float> values)
    : handles_(std::move(handles)), values_(values) {}
ModelOutput::ModelOutput(ModelOutput&&) noexcept = default;
ModelOutput& ModelOutput::operator=(ModelOutput&&) noexcept = default;
ModelOutput::~ModelOutput() {
  // The values belong to the session's allocator: release them before the session.
  if (handles_) handles_->outputs.clear();
}

// Builds a new session for every call; only the loaded library and its environment are reused. The
// frames argument must match mag, whose size is 2 * 2049 * frames.
std::expected<ModelOutput, Error> run_vocal_model(const std::string& model_path, std::span<float> mag,
                                                  std::int64_t frames) {
  if (auto ok = base::check_path(model_path); !ok) return std::unexpected(inference_failed(ok.error()));
  auto runtime = process_runtime();
  if (!runtime) return std::unexpected(inference_failed(runtime.error()));
  const Api& api = (*runtime)->api;
  // The session starts out null but already has its deleter, so the reset below only has to supply
  // the pointer.
  auto handles = std::make_unique<ModelOutput::Handles>(ModelOutput::Handles{*runtime, Session(nullptr, {&api}), {}});

  OrtSessionOptions* raw_options = nullptr;
  if (auto ok = api.check(api.call<CreateSessionOptions>(&raw_options)); !ok)
    return std::unexpected(inference_failed(ok.error()));
  Owned<OrtSessionOptions, ReleaseSessionOptions> options(raw_options, {&api});
  OrtSession* raw_session = nullptr;
  if (auto ok = api.check(api.call<CreateSession>((*runtime)->env, model_path.c_str(), options.get(), &raw_session)); !ok)
    return std::unexpected(inference_failed(ok.error()));
  handles->session.reset(raw_session);

  auto input = input_tensor(api, mag, frames);
  if (!input) return std::unexpected(inference_failed(input.error()));
  // All outputs are requested, so the position of a name in this list is also the position of its
  // value in the results.
  auto names = output_names(api, handles->session.get());
  if (!names) return std::unexpected(inference_failed(names.error()));

  std::vector<const char*> name_ptrs;
  // These pointers refer to the strings in names, which must not be changed before the run has
  // finished.
  for (const std::string& n : *names) name_ptrs.push_back(n.c_str());
  // A null entry asks the runtime to allocate that output itself.
  std::vector<OrtValue*> raw_outputs(names->size(), nullptr);
  const char* input_name = "mag";
  const OrtValue* inputs[] = {input->get()};
  auto ran = api.check(api.call<Run>(handles->session.get(), static_cast<const OrtRunOptions*>(nullptr), &input_name,
                                     inputs, std::size_t{1}, name_ptrs.data(), name_ptrs.size(), raw_outputs.data()));
  // Ownership is taken before the result of the run is examined, so outputs already produced are
  // released on failure as well. Entries left null are skipped by the Releaser.
  for (OrtValue* v : raw_outputs) handles->outputs.emplace_back(v, Releaser<OrtValue, ReleaseValue>{&api});
  if (!ran) return std::unexpected(inference_failed(ran.error()));

  std::size_t index = 0;
  while (index < names->size() && (*names)[index] != "vocal_mag") ++index;
  if (index == names->size()) return std::unexpected(Error::aborted("the model has no output named \"vocal_mag\""));
  OrtValue* vocal = handles->outputs[index].get();
  auto facts = tensor_facts(api, vocal);
  if (!facts) return std::unexpected(inference_failed(facts.error()));
  if (facts->element_type != kElementFloat)
    return std::unexpected(
        inference_failed("output vocal_mag has element type " + std::to_string(facts->element_type) + ", expected float"));
  // Fewer values than mag would make the mask read past the end of the output. A larger output is
  // accepted, and the values beyond mag.size() are left unread.
  if (facts->element_count < mag.size())
    return std::unexpected(Error::aborted("model output \"vocal_mag\" holds " + std::to_string(facts->element_count) +
                                          " values, expected at least " + std::to_string(mag.size())));
  void* data = nullptr;
  if (auto ok = api.check(api.call<GetTensorMutableData>(vocal, &data)); !ok)
    return std::unexpected(inference_failed(ok.error()));
  // Points straight into the tensor held by handles. Moving the unique_ptr into the result leaves
  // that tensor where it is, so the span remains valid for the life of the ModelOutput.
  std::span<const float> values(static_cast<const float*>(data), mag.size());
  return ModelOutput(std::move(handles), values);
}

}  // namespace quorin::audiosep::detail
