/*
 * Decodes the page's options into a DialogRequest, runs the native dialog through the
 * DialogService and shapes the answer as JSON. Each picked path is added to the shared file-system
 * scope before it is returned, so the page does not learn a path ahead of its registration.
 */
#include "dialog_family.h"

#include "system_families.h"

namespace hostbridge {

namespace {

DialogRequest decode(const Json& args, const std::string& command) {
  DialogRequest r;
  // Options may be nested or given directly: {"options":{"title":"Open"}} and {"title":"Open"}
  // decode alike.
  const Json options = args.is_object() && args.contains("options") ? args.at("options") : args;
  if (!options.is_object()) throw invalidArgument(command, "options", "an object");
  // A missing or null key keeps the request's default; a value of another type rejects the
  // command.
  auto text = [&](const char* key, std::string& out) {
    if (options.contains(key) && !options.at(key).is_null()) {
      if (!options.at(key).is_string()) throw invalidArgument(command, key, "a string");
      out = options.at(key).get<std::string>();
    }
  };
  auto flag = [&](const char* key, bool& out) {
    if (options.contains(key) && !options.at(key).is_null()) {
      if (!options.at(key).is_boolean()) throw invalidArgument(command, key, "a boolean");
      out = options.at(key).get<bool>();
    }
  };
  text("title", r.title);
  text("defaultPath", r.default_path);
  flag("multiple", r.multiple);
  flag("directory", r.directory);
  // A filters value that is not an array counts as absent, but a malformed entry inside an array
  // rejects the whole call.
  if (options.contains("filters") && options.at("filters").is_array()) {
    for (const Json& f : options.at("filters")) {
      if (!f.is_object() || !f.contains("name") || !f.at("name").is_string() || !f.contains("extensions") ||
          !f.at("extensions").is_array()) {
        throw invalidArgument(command, "filters", "a list of {name, extensions}");
      }
      DialogFilter filter{f.at("name").get<std::string>(), {}};
      for (const Json& e : f.at("extensions")) {
        if (!e.is_string()) throw invalidArgument(command, "filters", "a list of {name, extensions}");
        filter.extensions.push_back(e.get<std::string>());
      }
      r.filters.push_back(std::move(filter));
    }
  }
  return r;
}

}  // namespace

// The service may be null, which invoke() reports as unsupported. The scope is used unchecked and
// must not be null.
DialogFamily::DialogFamily(std::shared_ptr<DialogService> service, std::shared_ptr<FsScope> scope)
    : service_(std::move(service)), scope_(std::move(scope)) {}

Json DialogFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  const std::string full = "plugin:dialog|" + command;
  if (command != "open" && command != "save") throw unknownCommand(full);
  // Decoding comes before the service check, so bad arguments are reported as such even where
  // dialogs are unavailable.
  DialogRequest request = decode(args, full);
  if (!service_) throw CommandError(kUnsupported, "dialogs are not available here");
  if (command == "save") {
    auto picked = service_->save(request);
    // Cancelling is not an error: the page receives null.
    if (!picked) return nullptr;
    scope_->addPicked(*picked, false);
    return *picked;
  }
  auto picked = service_->open(request);
  if (!picked || picked->empty()) return nullptr;
  for (const std::string& p : *picked) scope_->addPicked(p, request.directory);
  // The request decides the shape, not the number picked: with multiple set, even one file comes
  // back as an array; otherwise it is a plain string.
  if (request.multiple) return Json(*picked);
  return picked->front();
}

}  // namespace hostbridge
