#pragma once

// One field list per record: each entry names a JSON key, the member it
// holds and how it is written and read, so the writer and the reader of a
// record can never list different fields. Readers throw
// std::invalid_argument or std::out_of_range; the record's parser turns that
// into its error.

#include <cstddef>

#include "platform/json/json.h"

namespace velmor::engine::fields {

using platform::Json;

// Whether an empty value (empty text or list, zero, false, studio mode) is
// left out of the JSON form.
enum class Omit { kWhenEmpty, kNever };

template <class R>
struct RecordField {
  const char* key;
  void (*put)(Json& j, const char* key, const R& record);
  void (*take)(const Json& j, const char* key, R& record);  // null: written, never read
  bool (*shown)(const R& record) = nullptr;                 // null: always written
};

template <class M>
struct MemberOf;
template <class R, class V>
struct MemberOf<V R::*> {
  using Record = R;
  using Value = V;
};

template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;

// A field written by Put and read by Reader::Take, both found by overload on
// the member's type.
template <class Reader, auto M, Omit omit = Omit::kWhenEmpty>
constexpr RecordField<RecordOf<M>> Field(const char* key, bool (*shown)(const RecordOf<M>&) = nullptr) {
  using R = RecordOf<M>;
  return {key, [](Json& j, const char* k, const R& r) { Put(j, k, r.*M, omit); },
          [](const Json& j, const char* k, R& r) { Reader::Take(j, k, r.*M); }, shown};
}

// A field shown in the JSON form but never read back.
template <auto M, Omit omit = Omit::kWhenEmpty>
constexpr RecordField<RecordOf<M>> WrittenOnly(const char* key) {
  using R = RecordOf<M>;
  return {key, [](Json& j, const char* k, const R& r) { Put(j, k, r.*M, omit); }, nullptr};
}

template <class R, std::size_t N>
Json Write(const R& record, const RecordField<R> (&list)[N]) {
  Json j = Json::object();
  for (const auto& field : list) {
    if (field.shown == nullptr || field.shown(record)) field.put(j, field.key, record);
  }
  return j;
}

template <class R, std::size_t N>
R Read(const Json& j, const RecordField<R> (&list)[N]) {
  R record;
  for (const auto& field : list) {
    if (field.take != nullptr) field.take(j, field.key, record);
  }
  return record;
}

}  // namespace velmor::engine::fields
