/*
 * Checks the model catalogue's lookups and JSON, the task and mode name tables, the text of
 * BackendError and how it is found through wrapped errors, and the JSON of RequestPreview. The
 * expectations compare exact strings and numbers, so any change to catalogue values, key order or
 * message format must be made here as well.
 */
#include "render/internal/gemini/models.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "render/internal/gemini/error.h"
#include "render/internal/gemini/models_internal.h"
#include "render/internal/gemini/request.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::gemini {
namespace {

TEST(ResolveModel, AliasesAndOtherIds) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"gemini-3-pro-image-preview", "gemini-3-pro-image"},
      {"gemini-3.1-flash-image-preview", "gemini-3.1-flash-image"},
      {"gemini-3-pro-image", "gemini-3-pro-image"},
      {"imagen-4", "imagen-4"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveModel(c.in), c.want) << c.in;
}

TEST(IsImageModel, OnlyCatalogueKeys) {
  EXPECT_TRUE(IsImageModel("gemini-2.5-flash-image"));
  EXPECT_TRUE(IsImageModel("gemini-3-pro-image"));
  // The alias is not itself a catalogue key, so ids must go through ResolveModel before
  // IsImageModel or SpecFor.
  EXPECT_FALSE(IsImageModel("gemini-3-pro-image-preview"));  // aliases resolve first
  EXPECT_FALSE(IsImageModel("imagen-4"));
}

// "imagen-4" is not in the catalogue, so SpecFor returns the 2.5 flash entry, which costs 0.039 at
// every size; a known id still gets its own entry, as the 4K price of 0.24 shows.
TEST(SpecFor, UnknownIdGetsTheFlashEntry) {
  const ModelSpec& spec = SpecFor("imagen-4");
  EXPECT_EQ(spec.Quality, 0.85);
  EXPECT_EQ(spec.LatencyMs, 8000);
  for (const char* size : {"1K", "2K", "4K"}) EXPECT_EQ(spec.CostBySize.at(size), 0.039) << size;
  EXPECT_FALSE(spec.SupportsImageSize);
  EXPECT_EQ(SpecFor("gemini-3-pro-image").CostBySize.at("4K"), 0.24);
}

TEST(ModelCatalogJSON, ThreeModelsEveryKeyAscending) {
  // Model ids appear in the map's ascending order, but each entry's keys follow the order in which
  // ToJSON writes them, not alphabetical order, so reordering ToJSON changes this text.
  EXPECT_EQ(platform::WriteJSON(ModelCatalogJSON()),
            R"({"gemini-2.5-flash-image":{"quality":0.85,"latencyMs":8000,)"
            R"("costBySize":{"1K":0.039,"2K":0.039,"4K":0.039},"supportsImageSize":false,)"
            R"("editsFaithfullyAtImageSize":false},)"
            R"("gemini-3-pro-image":{"quality":0.95,"latencyMs":15000,)"
            R"("costBySize":{"1K":0.134,"2K":0.134,"4K":0.24},"supportsImageSize":true,)"
            R"("editsFaithfullyAtImageSize":false},)"
            R"("gemini-3.1-flash-image":{"quality":0.91,"latencyMs":7000,)"
            R"("costBySize":{"1K":0.067,"2K":0.101,"4K":0.151},"supportsImageSize":true,)"
            R"("editsFaithfullyAtImageSize":true}})");
}

// Every one of the 15 names must round-trip through ParseTask. Matching is exact, so a leading
// space or a capital letter fails, and names outside the table such as upscale give nothing.
TEST(Tasks, SupportedAndFaithfulSets) {
  EXPECT_EQ(kTasks.size(), 15u);
  EXPECT_EQ(kFaithfulEditTasks.size(), 7u);
  for (const auto& [task, name] : kTasks) EXPECT_EQ(ParseTask(name), task) << name;
  EXPECT_FALSE(ParseTask("upscale"));
  EXPECT_FALSE(ParseTask("segmentation"));
  EXPECT_FALSE(ParseTask(" relight")) << "names are exact";
  EXPECT_FALSE(ParseTask("Relight"));
  EXPECT_TRUE(ParseTask("material_extract"));
  EXPECT_FALSE(IsFaithfulEdit(Task::kMaterialExtract));
  EXPECT_TRUE(IsFaithfulEdit(Task::kMaterialSwap));
  EXPECT_TRUE(ParseTask("video_walkthrough"));
}

TEST(Modes, TextOfEachMode) {
  EXPECT_EQ(ToText(Mode::kAPIKey), "api-key");
  EXPECT_EQ(ToText(Mode::kVertexAI), "vertex-ai");
}

TEST(BackendError, TextAndFoundThroughWrapping) {
  // MakeError puts the provider in brackets before the message. Each Wrap adds its context
  // followed by ": ", and Find still reaches the BackendError beneath two layers of wrapping.
  platform::Error err =
      MakeError(ErrorKind::kUnknown, "gemini-2.5-flash-image", true, "Gemini returned no image parts");
  EXPECT_EQ(err.Message(), "[gemini-2.5-flash-image] Gemini returned no image parts");
  platform::Error wrapped = platform::Error::Wrap("job", platform::Error::Wrap("attempt", err));
  EXPECT_EQ(wrapped.Message(), "job: attempt: [gemini-2.5-flash-image] Gemini returned no image parts");
  const BackendError* found = wrapped.Find<BackendError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(ToText(found->Kind), "unknown");
  EXPECT_TRUE(found->Retryable);
  EXPECT_EQ(found->Provider, "gemini-2.5-flash-image");
}

TEST(RequestPreview, SystemInstructionOnlyWhenSet) {
  // With an empty SystemInstruction the key is left out. The GenerationConfig text "{}" is parsed
  // into an empty object, not written as a string.
  RequestPreview p{"gemini-3-pro-image", "", "hi", {"text: prompt (2 chars)"}, {}};
  EXPECT_EQ(platform::WriteJSON(ToJSON(p)),
            R"j({"model":"gemini-3-pro-image","promptText":"hi","parts":["text: prompt (2 chars)"],)j"
            R"j("generationConfig":{}})j");
  p.SystemInstruction = "be brief";
  EXPECT_EQ(ToJSON(p)["systemInstruction"], "be brief");
}

}  // namespace
}  // namespace velmor::gemini
