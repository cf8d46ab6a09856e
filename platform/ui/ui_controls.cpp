#include "platform/ui/ui_controls.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/win32/win32.h"

namespace ui {
namespace {

class Recorder : public Backend {
 public:
  void SetText(Window w, int id, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    texts_[{w, id}].push_back(text);
  }
  std::string GetText(Window w, int id) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = texts_.find({w, id});
    return it == texts_.end() || it->second.empty() ? std::string() : it->second.back();
  }
  void SetCheck(Window w, int id, bool checked) override {
    std::lock_guard<std::mutex> lock(mu_);
    checks_[{w, id}] = checked;
  }
  bool GetCheck(Window w, int id) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = checks_.find({w, id});
    return it != checks_.end() && it->second;
  }
  void SetComboSel(Window w, int id, int sel) override {
    std::lock_guard<std::mutex> lock(mu_);
    combos_[{w, id}] = sel;
  }
  int GetComboSel(Window w, int id) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = combos_.find({w, id});
    return it == combos_.end() ? -1 : it->second;
  }
  void ResetCombo(Window w, int id) override {
    std::lock_guard<std::mutex> lock(mu_);
    items_[{w, id}].clear();
    combos_[{w, id}] = -1;
  }
  void AddComboItem(Window w, int id, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    items_[{w, id}].push_back(text);
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    std::lock_guard<std::mutex> lock(mu_);
    boxes_.push_back({text, caption, type});
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return reply_;
  }

  std::vector<MessageBoxRecord> Boxes() {
    std::lock_guard<std::mutex> lock(mu_);
    return boxes_;
  }
  std::vector<std::string> Texts(Window w, int id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = texts_.find({w, id});
    return it == texts_.end() ? std::vector<std::string>() : it->second;
  }
  std::vector<std::string> Items(Window w, int id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find({w, id});
    return it == items_.end() ? std::vector<std::string>() : it->second;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    texts_.clear();
    items_.clear();
    checks_.clear();
    combos_.clear();
    boxes_.clear();
    reply_ = IDOK;
  }
  void SetReply(int reply) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = reply;
  }

 private:
  using Key = std::tuple<Window, int>;
  std::mutex mu_;
  std::map<Key, std::vector<std::string>> texts_;
  std::map<Key, bool> checks_;
  std::map<Key, int> combos_;
  std::map<Key, std::vector<std::string>> items_;
  std::vector<MessageBoxRecord> boxes_;
  int reply_ = IDOK;
};

Recorder& TheRecorder() {
  static Recorder* recorder = new Recorder;  // never destroyed: worker threads may outlive main
  return *recorder;
}

std::atomic<Backend*> g_backend{nullptr};

Backend& Current() {
  Backend* b = g_backend.load(std::memory_order_acquire);
  return b != nullptr ? *b : TheRecorder();
}

}  // namespace

void SetBackend(Backend* backend) { g_backend.store(backend, std::memory_order_release); }

void SetText(Window w, int id, const std::string& text) { Current().SetText(w, id, text); }
std::string GetText(Window w, int id) { return Current().GetText(w, id); }
void SetCheck(Window w, int id, bool checked) { Current().SetCheck(w, id, checked); }
bool GetCheck(Window w, int id) { return Current().GetCheck(w, id); }
void SetComboSel(Window w, int id, int sel) { Current().SetComboSel(w, id, sel); }
int GetComboSel(Window w, int id) { return Current().GetComboSel(w, id); }
void ResetCombo(Window w, int id) { Current().ResetCombo(w, id); }
void AddComboItem(Window w, int id, const std::string& text) { Current().AddComboItem(w, id, text); }
int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  return Current().MessageBox(text, caption, type);
}

std::string DefaultCaption() {
  char path[4096];
  if (GetModuleFileNameA(nullptr, path, sizeof(path)) == 0) return std::string();
  std::string name(path);
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

std::vector<MessageBoxRecord> RecordedMessageBoxes() { return TheRecorder().Boxes(); }
std::vector<std::string> RecordedTexts(Window w, int id) { return TheRecorder().Texts(w, id); }
std::vector<std::string> RecordedComboItems(Window w, int id) { return TheRecorder().Items(w, id); }
void ResetRecording() { TheRecorder().Reset(); }
void SetMessageBoxReply(int reply) { TheRecorder().SetReply(reply); }

}  // namespace ui
