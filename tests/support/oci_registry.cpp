/*
 * Runs docker-registry as a child process for tests and pushes blobs, manifests and whole OCI
 * artifacts to it over plain HTTP with libcurl. With token_auth, openssl makes a signing key and
 * certificate. A ScriptedServer serves tokens signed with them at "/token", and the registry's
 * config names that server as its token realm. Every push first asks authorization() for a header.
 * push_artifact builds on push_blob and push_manifest: the config blob, then each layer blob, then
 * a manifest that names their digests.
 */
#include "tests/support/oci_registry.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "core/text/hex_digest.hpp"
#include "core/files/sha256.hpp"

namespace tavex::test_support {
namespace {

struct Exchange {
  // Stays 0 when no response code was received.
  long status = 0;
  std::string location;
  std::string body;
};

// Returns the whole byte count; libcurl aborts the transfer when a write callback answers any
// other number.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// libcurl hands over one header line per call. Only a line that begins "Location:" or "location:"
// is kept, trimmed of leading spaces and the line end, so "Location: /v2/r/blobs/uploads/x\r\n"
// gives "/v2/r/blobs/uploads/x".
size_t collect_location(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.size() > 9 && (line.starts_with("Location:") || line.starts_with("location:"))) {
    line.remove_prefix(9);
    while (!line.empty() && (line.front() == ' ')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    *static_cast<std::string*>(user) = line;
  }
  return size * count;
}

// One plain request of the push protocol.
Exchange call(const char* method, const std::string& url, const std::vector<std::string>& headers, std::string_view body) {
  // Each request gets a fresh handle, and it is cleaned up before any throw.
  CURL* easy = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  Exchange out;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  // The explicit size lets a body with zero bytes go out as-is. CUSTOMREQUEST replaces the method
  // name, so the body is sent for PUT as well.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect_location);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &out.location);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(easy);
  // Only transport failures throw here; an HTTP error status is returned for the caller to check.
  if (rc != CURLE_OK) throw std::runtime_error(fmt::format("{} {}: {}", method, url, curl_easy_strerror(rc)));
  return out;
}

}  // namespace

OciRegistry::OciRegistry(bool token_auth) {
  const auto& d = dir_.path();
  std::string auth;
  if (token_auth) {
    // -nodes leaves the key unencrypted so that the token server can read it.
    if (run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (d / "signer.key").string(),
                     "-out", (d / "signer.crt").string(), "-days", "2", "-subj", "/CN=Tavex test token signer"},
                    d / "openssl.log") != 0)
      throw std::runtime_error("openssl failed: " + read_text(d / "openssl.log"));
    // The single "/token" entry names the same issuer and service as the registry's auth block
    // below.
    nlohmann::json routes = nlohmann::json::object();
    routes["/token"] = nlohmann::json::array({nlohmann::json::object(
        {{"token", {{"key", (d / "signer.key").string()}, {"cert", (d / "signer.crt").string()},
                    {"issuer", "test-issuer"}, {"service", "test-registry"}}}})});
    token_server_ = std::make_unique<ScriptedServer>(routes);
    auth = fmt::format("auth: {{token: {{realm: \"{}\", service: test-registry, issuer: test-issuer, rootcertbundle: \"{}\"}}}}\n",
                       token_server_->url("/token"), (d / "signer.crt").string());
  }
  // Same retry on a new port as for nginx: a port taken meanwhile stops the registry or leaves the
  // wait unanswered.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    // Blobs are stored under d/storage, which is where blob_file() looks.
    write_text(d / "config.yml", fmt::format("version: 0.1\nlog: {{level: warn}}\n"
                                             "storage: {{filesystem: {{rootdirectory: \"{}\"}}, delete: {{enabled: true}}}}\n"
                                             "http: {{addr: \"127.0.0.1:{}\"}}\n{}",
                                             (d / "storage").string(), port_, auth));
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"docker-registry", "serve", (d / "config.yml").string()}, d / "registry.log");
    if (wait_for_port(port_) && process_->running()) return;
    process_->stop();
  }
  throw std::runtime_error("the registry did not start: " + read_text(d / "registry.log"));
}

// process_ is always set here, because the constructor throws instead of returning without a
// started child.
OciRegistry::~OciRegistry() { process_->stop(); }

std::string OciRegistry::host() const { return fmt::format("127.0.0.1:{}", port_); }

std::string OciRegistry::authorization(std::string_view repository) {
  // Without token auth, a header with no effect is returned, so callers can always pass one header
  // line.
  if (!token_server_) return "X-No-Auth: 1";
  // The token answer's status is not checked; a body that is not JSON or has no "token" makes the
  // parse throw.
  const auto answer = call("GET", token_server_->url(fmt::format("/token?service=test-registry&scope=repository:{}:pull,push", repository)), {}, {});
  const auto token = nlohmann::json::parse(answer.body).at("token").get<std::string>();
  return "Authorization: Bearer " + token;
}

std::filesystem::path OciRegistry::blob_file(std::string_view digest) const {
  // For "sha256:ab12…" the path ends in "sha256/ab/ab12…/data". A digest without ':' finds npos,
  // and npos + 1 is 0, so the whole string is used.
  const std::string_view hex = digest.substr(digest.find(':') + 1);
  return dir_.path() / "storage/docker/registry/v2/blobs/sha256" / hex.substr(0, 2) / hex / "data";
}

// A monolithic upload: the POST opens a session (202), and a PUT of all the bytes to its Location
// with the digest closes it (201).
std::string OciRegistry::push_blob(std::string_view repository, std::string_view bytes) {
  const std::string digest = "sha256:" + hex_digest(sha256(bytes));
  const std::string auth = authorization(repository);
  const auto start = call("POST", fmt::format("http://{}/v2/{}/blobs/uploads/", host(), repository), {auth}, {});
  if (start.status != 202) throw std::runtime_error(fmt::format("blob upload refused: {} {}", start.status, start.body));
  std::string location = start.location;
  // A Location given as a path is made absolute against the registry's host.
  if (location.starts_with("/")) location = fmt::format("http://{}{}", host(), location);
  // The Location may already carry a query with the upload's state, so the digest joins it with
  // '&' in that case.
  location += location.find('?') == std::string::npos ? "?" : "&";
  location += "digest=" + digest;
  const auto put = call("PUT", location, {auth, "Content-Type: application/octet-stream"}, bytes);
  if (put.status != 201) throw std::runtime_error(fmt::format("blob upload failed: {} {}", put.status, put.body));
  return digest;
}

void OciRegistry::push_manifest(std::string_view repository, std::string_view tag, std::string_view manifest,
                                std::string_view media_type) {
  const auto put = call("PUT", fmt::format("http://{}/v2/{}/manifests/{}", host(), repository, tag),
                        {authorization(repository), fmt::format("Content-Type: {}", media_type)}, manifest);
  if (put.status != 201) throw std::runtime_error(fmt::format("manifest push failed: {} {}", put.status, put.body));
}

std::vector<std::string> OciRegistry::push_artifact(std::string_view repository, const std::vector<std::string>& layers,
                                                    std::string_view tag) {
  const std::string config = "{}";
  const std::string config_digest = push_blob(repository, config);
  std::vector<std::string> digests;
  std::string descriptors;
  for (const std::string& layer : layers) {
    digests.push_back(push_blob(repository, layer));
    // Layers that begin with the gzip magic bytes are labelled tar+gzip; all others are labelled
    // plain tar.
    const bool gzip = layer.starts_with("\x1f\x8b");
    descriptors += fmt::format(R"({}{{"mediaType": "application/vnd.oci.image.layer.v1.tar{}", "digest": "{}", "size": {}}})",
                               descriptors.empty() ? "" : ",", gzip ? "+gzip" : "", digests.back(), layer.size());
  }
  push_manifest(repository, tag, fmt::format(R"({{
    "schemaVersion": 2, "mediaType": "application/vnd.oci.image.manifest.v1+json",
    "config": {{"mediaType": "application/vnd.oci.image.config.v1+json", "digest": "{}", "size": {}}},
    "layers": [{}]}})",
                                             config_digest, config.size(), descriptors));
  // Answers the layer digests in the order of `layers`; the config blob's digest is not among
  // them.
  return digests;
}

}  // namespace tavex::test_support
