/*
 * Parses a manifest body as JSON and reads each entry of its layers array into a Layer, stopping
 * at the first entry that fails.
 */
#include "core/update/feed/oci_manifest.hpp"

#include "core/base/json_record.hpp"

namespace tavex::manifest {

Result<std::vector<Layer>> read_layers(std::string_view body) {
  TAVEX_TRY(const json::Value value, json::parse(body));
  TAVEX_TRY(const json::Record manifest, json::Record::open(value, "struct OciManifest", {"layers"}));
  std::vector<Layer> layers;
  const json::Value* list = manifest.find("layers");
  // A manifest without layers yields an empty list rather than an error.
  if (list == nullptr) return layers;
  if (list->kind != json::Value::Kind::Array) return fail(json::invalid_type(*list, "a sequence"));
  for (const json::Value& item : list->items) {
    TAVEX_TRY(const json::Record record, json::Record::open(item, "struct Layer", {"digest", "mediaType"}));
    Layer layer;
    TAVEX_TRY(layer.digest, record.text("digest"));
    // mediaType is optional; when absent the layer keeps its empty default.
    if (const json::Value* media_type = record.find("mediaType")) {
      TAVEX_TRY(layer.media_type, json::as_text(*media_type));
    }
    layers.push_back(std::move(layer));
  }
  return layers;
}

}  // namespace tavex::manifest
