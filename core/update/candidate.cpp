/*
 * Copies a Candidate field by field and turns it and its assets into ordered JSON objects whose
 * keys keep the order of the assignments.
 */
#include "core/update/candidate.hpp"

namespace tavex::update {

Candidate clone_candidate(const Candidate& candidate) {
  // The braces fill the struct's fields in declaration order, so this list must follow the order
  // of the fields.
  return Candidate{candidate.version, candidate.channel, candidate.published, candidate.min_os,
                   candidate.install, candidate.update,  candidate.manifest_published};
}

json::Ordered serialize_asset(const manifest::Asset& asset) {
  json::Ordered out = json::Ordered::object();
  out["asset"] = asset.asset;
  out["url"] = asset.url;
  // size is written as a JSON number, not as text.
  out["size"] = asset.size;
  out["sha256"] = asset.sha256;
  return out;
}

json::Ordered candidate_json(const Candidate& candidate) {
  json::Ordered out = json::Ordered::object();
  out["version"] = candidate.version;
  out["channel"] = candidate.channel;
  out["published"] = candidate.published;
  // An absent min_os is written as null rather than left out, so the key is always present.
  out["min_os"] = candidate.min_os ? json::Ordered(*candidate.min_os) : json::Ordered(nullptr);
  out["install"] = serialize_asset(candidate.install);
  out["update"] = serialize_asset(candidate.update);
  out["manifest_published"] = candidate.manifest_published;
  return out;
}

}  // namespace tavex::update
