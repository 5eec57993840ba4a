/*
 * Chooses which configured providers serve a render request and in what order, then calls them one
 * after another. Rank splits providers into primaries and backups and orders the primaries by the
 * preferred id or by a strategy. It places each backup right behind its primary, except the
 * backups of non-preferred primaries when a preference applies. Pool cuts that list to
 * max_attempts_, and both Plan and Execute go through Pool, so a plan lists exactly the calls
 * Execute may make. Execute records one Attempt per call and wraps total failure in an
 * AllFailedError, which FindBackendError, IsRateLimited and RetryHint look through.
 */
#include "render/internal/engine/router.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "render/internal/gemini/models.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::engine {
namespace {

// One Execute makes at most five provider calls; six configured providers give a MaxAttempts of 5.
constexpr int kMaxAttemptsPerPass = 5;

using gemini::Task;

bool RendersFromImage(Task task) {
  return task == Task::kSketchToRender || task == Task::kPhotoRestyle || task == Task::kFloorPlanToRender;
}

// Quality minus five times the 1K output cost, so a cheaper provider can outrank a better one; a
// higher score sorts first.
double BalancedScore(const gemini::Provider& p) { return p.Quality() - 5 * p.CostPerOutput("1K"); }

}  // namespace

const gemini::BackendError* FindBackendError(const platform::Error& err) {
  if (const auto* backend = err.Find<gemini::BackendError>()) return backend;
  // Only the last error of an all-failed outcome is searched, so the kind reported is that of the
  // final attempt.
  if (const auto* all = err.Find<AllFailedError>(); all != nullptr && all->Last) {
    return FindBackendError(*all->Last);
  }
  return nullptr;
}

bool IsRateLimited(const platform::Error& err) {
  const auto* backend = FindBackendError(err);
  return backend != nullptr && backend->Kind == gemini::ErrorKind::kRateLimit;
}

std::chrono::nanoseconds RetryHint(const platform::Error& err) {
  const auto* backend = FindBackendError(err);
  if (backend == nullptr) return {};
  // A hint longer than gemini::kMaxRetryHintWait is cut to that cap, so a 24-hour hint returns the
  // cap.
  return std::min(backend->RetryAfter, gemini::kMaxRetryHintWait);
}

std::string ResolvePreferredModel(std::string_view model, Task task, Quality quality, bool has_references) {
  if (!model.empty()) {
    std::string resolved = gemini::ResolveModel(model);
    // An explicit model is kept when it resolves to an image model, or for any task that is not a
    // faithful edit. Otherwise it falls through to the defaults below: "my-model" with relight at
    // balanced quality gives gemini-3.1-flash-image.
    if (gemini::IsImageModel(resolved) || !IsFaithfulEdit(task)) return resolved;
  }
  if (task == Task::kMaterialSwap) return "gemini-3.1-flash-image";
  if (task == Task::kFloorPlan3DToRender || has_references) return "gemini-3-pro-image";
  if (task == Task::kInpaint) return "gemini-3.1-flash-image";
  // Tasks that neither render from an image nor edit faithfully get no preference; text_to_image
  // without references returns empty.
  if (!RendersFromImage(task) && !IsFaithfulEdit(task)) return "";
  if (quality == Quality::kQuality) return "gemini-3-pro-image";
  return "gemini-3.1-flash-image";
}

Router::Router(std::vector<ProviderPtr> providers)
    : providers_(std::move(providers)),
      max_attempts_(std::min<int>(static_cast<int>(providers_.size()), kMaxAttemptsPerPass)) {}

Router NewRouter(std::vector<ProviderPtr> providers) { return Router(std::move(providers)); }

std::vector<ProviderPtr> Router::Rank(Task task, std::string_view preferred, Strategy strategy) const {
  std::set<std::string, std::less<>> ids;
  for (const auto& p : providers_) ids.insert(p->ID());
  std::vector<ProviderPtr> primaries;
  for (const auto& p : providers_) {
    // A provider whose BackupFor names no configured provider counts as a primary, so it is still
    // ranked on its own.
    if (p->BackupFor().empty() || !ids.contains(p->BackupFor())) primaries.push_back(p);
  }
  auto backups_of = [&](const ProviderPtr& primary) {
    std::vector<ProviderPtr> out;
    std::string id = primary->ID();
    for (const auto& p : providers_) {
      if (p != primary && p->BackupFor() == id) out.push_back(p);
    }
    return out;
  };

  std::vector<ProviderPtr> out;
  // A preference counts only when it names a primary; a backup id or an unknown id falls through
  // to the strategy ranking.
  if (!preferred.empty()) {
    auto first =
        std::find_if(primaries.begin(), primaries.end(), [&](const ProviderPtr& p) { return p->ID() == preferred; });
    if (first != primaries.end()) {
      ProviderPtr chosen = *first;
      out.push_back(chosen);
      for (auto& b : backups_of(chosen)) out.push_back(b);
      for (const auto& p : primaries) {
        if (p == chosen) continue;
        // For a faithful edit, primaries of lower quality than the preferred one are dropped. The
        // remaining primaries keep configured order and come without their backups.
        if (IsFaithfulEdit(task) && p->Quality() < chosen->Quality()) continue;
        out.push_back(p);
      }
      return out;
    }
  }

  if (strategy == Strategy::kCost) {
    std::stable_sort(primaries.begin(), primaries.end(), [](const ProviderPtr& a, const ProviderPtr& b) {
      return a->CostPerOutput("1K") < b->CostPerOutput("1K");
    });
  } else if (strategy == Strategy::kQuality) {
    std::stable_sort(primaries.begin(), primaries.end(),
                     [](const ProviderPtr& a, const ProviderPtr& b) { return a->Quality() > b->Quality(); });
  } else {
    std::stable_sort(primaries.begin(), primaries.end(),
                     [](const ProviderPtr& a, const ProviderPtr& b) { return BalancedScore(*a) > BalancedScore(*b); });
  }
  for (const auto& p : primaries) {
    out.push_back(p);
    for (auto& b : backups_of(p)) out.push_back(b);
  }
  return out;
}

std::vector<ProviderPtr> Router::Pool(Task task, std::string_view preferred, Strategy strategy) const {
  auto ranked = Rank(task, preferred, strategy);
  // Rank keeps backups next to their primaries, so the cut can remove the last primary's backup,
  // as the sixth provider of six is removed.
  if (static_cast<int>(ranked.size()) > max_attempts_) ranked.resize(max_attempts_);
  return ranked;
}

std::vector<std::string> Router::Plan(Task task, std::string_view preferred, Strategy strategy) const {
  std::vector<std::string> ids;
  for (const auto& p : Pool(task, preferred, strategy)) ids.push_back(p->ID());
  return ids;
}

Router::Outcome Router::Execute(const platform::Context& ctx, const gemini::Request& req, std::string_view preferred,
                                Strategy strategy, const platform::Context* new_calls) const {
  auto candidates = Pool(req.Task, preferred, strategy);
  // The pool is empty only when no provider is configured, because Rank otherwise keeps at least
  // one primary.
  if (candidates.empty()) {
    return {std::unexpected(platform::Error(fmt::format("no provider can handle task: {}", ToText(req.Task)))), {}};
  }
  std::vector<Attempt> attempts;
  std::optional<platform::Error> last;
  for (const auto& provider : candidates) {
    // This check runs only before a call. Ending new_calls before the first call leaves last
    // unset, so the error reads "all providers failed".
    if (new_calls != nullptr && new_calls->Done()) break;
    auto result = provider->Generate(ctx, req);
    if (result) {
      attempts.push_back({provider->ID(), AttemptOutcome::kSuccess, "", ""});
      return {std::move(result), std::move(attempts)};
    }
    const platform::Error& err = result.error();
    last = err;
    if (const auto* backend = err.Find<gemini::BackendError>()) {
      attempts.push_back({provider->ID(), backend->Retryable ? AttemptOutcome::kRetryable : AttemptOutcome::kTerminal,
                          std::string(ToText(backend->Kind)), backend->Msg});
      // A non-retryable backend error ends the loop at once, and no later provider is called.
      if (!backend->Retryable) break;
    } else {
      // An error without a backend payload counts as retryable under the unknown code, so the next
      // provider is tried.
      attempts.push_back({provider->ID(), AttemptOutcome::kRetryable, std::string(kErrorCodeUnknown), err.Message()});
    }
    if (ctx.Done()) break;
  }
  auto detail = std::make_shared<AllFailedError>();
  // attempts is copied into the detail before it is moved into the outcome, so both hold the full
  // list.
  detail->Attempts = attempts;
  detail->Last = last;
  std::string text = last ? last->Message() : "all providers failed";
  return {std::unexpected(platform::Error(std::move(text), std::move(detail))), std::move(attempts)};
}

}  // namespace velmor::engine
