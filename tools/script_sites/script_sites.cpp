#include "script_sites/script_sites.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace script_sites {

namespace {

bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments, texts, character literals and preprocessor lines
// turned into spaces; line breaks stay, so offsets keep their lines.
std::string Blank(const std::string& in) {
  std::string out = in;
  const size_t n = in.size();
  size_t i = 0;
  bool lineStart = true;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < n) {
    const char c = in[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart && (c == ' ' || c == '\t')) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {  // a preprocessor line, with its continuations
      size_t end = i;
      while (end < n && in[end] != '\n') {
        if (in[end] == '\\' && end + 1 < n && in[end + 1] == '\n') ++end;
        ++end;
      }
      blank(i, end);
      i = end;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < n && in[i + 1] == '/') {
      size_t end = in.find('\n', i);
      if (end == std::string::npos) end = n;
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < n && in[i + 1] == '*') {
      size_t end = in.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      blank(i, end);
      i = end;
    } else if (c == 'R' && i + 1 < n && in[i + 1] == '"' && (i == 0 || !IsIdent(in[i - 1]))) {
      const size_t open = in.find('(', i + 2);
      if (open == std::string::npos) {
        blank(i, n);
        break;
      }
      const std::string close = ")" + in.substr(i + 2, open - i - 2) + "\"";
      size_t end = in.find(close, open);
      end = end == std::string::npos ? n : end + close.size();
      blank(i, end);
      i = end;
    } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(in[i - 1]))))) {
      // (a quote after a digit separates digits: 1'000)
      size_t end = i + 1;
      while (end < n && in[end] != c && in[end] != '\n') end += in[end] == '\\' ? 2 : 1;
      end = std::min(n, end + 1);
      blank(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The end of the balanced group that opens at s[open] ('(', '<' or '['),
// one past its closing character; s.size() when it does not close.
size_t GroupEnd(const std::string& s, size_t open) {
  const char o = s[open], c = o == '(' ? ')' : o == '<' ? '>' : ']';
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == o) ++depth;
    else if (s[i] == c && --depth == 0) return i + 1;
  }
  return s.size();
}

// The name (with its "::" qualification, "~" or "operator") that ends just
// before offset `end` of s.
std::string NameBefore(const std::string& s, size_t end) {
  size_t e = end;
  while (e > 0 && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  size_t b = e;
  while (b > 0) {
    if (IsIdent(s[b - 1]) || s[b - 1] == '~') {
      --b;
    } else if (b >= 2 && s[b - 1] == ':' && s[b - 2] == ':') {
      b -= 2;
    } else {
      break;
    }
  }
  return s.substr(b, e - b);
}

bool IsWord(const std::string& text, size_t at, const char* word) {
  const size_t len = std::char_traits<char>::length(word);
  return text.compare(at, len, word) == 0 && (at == 0 || !IsIdent(text[at - 1])) &&
         (at + len >= text.size() || !IsIdent(text[at + len]));
}

size_t FindWord(const std::string& text, const char* word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if (IsWord(text, at, word)) return at;
  return std::string::npos;
}

// A header with its leading template parameter lists and its attributes
// taken out.
std::string StripDecorations(std::string h) {
  for (;;) {
    const std::string t = Trim(h);
    if (t.rfind("template", 0) == 0) {
      const size_t open = t.find('<');
      if (open == std::string::npos) break;
      h = t.substr(GroupEnd(t, open));
      continue;
    }
    break;
  }
  for (size_t at; (at = h.find("[[")) != std::string::npos;) {
    const size_t end = h.find("]]", at);
    h.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  for (const char* word : {"__attribute__", "alignas", "__declspec"}) {
    for (size_t at; (at = FindWord(h, word)) != std::string::npos;) {
      const size_t open = h.find('(', at);
      h.erase(at, open == std::string::npos ? std::string::npos : GroupEnd(h, open) - at);
    }
  }
  return h;
}

enum class Kind { Namespace, Class, Function, Block, Nested };

struct Scope {
  Kind kind;
  std::string name;           // the class or function name
  std::string savedHeader;    // Nested: the header it interrupted; Class: the header that opened it
  bool local = false;         // an anonymous namespace, or a function only its file sees
  bool noexceptFunction = false;  // a function declared noexcept (not noexcept(false))
};

// How the text since the last ';', '{' or '}' at namespace or class level
// opens a brace: a namespace, a class body, a function body, a brace inside
// a header (a default argument, a member's brace initialiser), or anything
// else (an aggregate initialiser).
Scope Classify(const std::string& rawHeader, const std::vector<Scope>& stack) {
  const std::string header = StripDecorations(rawHeader);
  // A brace inside an open parenthesis of the header, or after a
  // constructor's initialiser list has begun and names a member.
  int depth = 0;
  for (char c : header) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
  if (depth > 0) return {Kind::Nested, "", rawHeader};
  const std::string t = Trim(header);
  if (FindWord(t, "namespace") != std::string::npos || t.rfind("extern", 0) == 0) {
    const size_t at = FindWord(t, "namespace");
    const bool anonymous = at != std::string::npos && Trim(t.substr(at + 9)).empty();
    return {Kind::Namespace, "", "", anonymous};
  }
  // The first parenthesis that is not a decltype, noexcept or the like.
  size_t paren = std::string::npos;
  std::string name;
  for (size_t at = t.find('('); at != std::string::npos; at = t.find('(', GroupEnd(t, at))) {
    const std::string before = NameBefore(t, at);
    if (before == "decltype" || before == "noexcept" || before == "sizeof" || before == "requires" ||
        before == "alignof" || before == "static_assert")
      continue;
    paren = at;
    name = before;
    break;
  }
  if (paren == std::string::npos || FindWord(t.substr(0, paren), "class") != std::string::npos ||
      FindWord(t.substr(0, paren), "struct") != std::string::npos ||
      FindWord(t.substr(0, paren), "union") != std::string::npos ||
      FindWord(t.substr(0, paren), "enum") != std::string::npos) {
    for (const char* word : {"class", "struct", "union", "enum"}) {
      size_t at = FindWord(t, word);
      if (at == std::string::npos) continue;
      std::istringstream words(t.substr(at + std::char_traits<char>::length(word)));
      std::string n;
      words >> n;
      if (n == "class" || n == "struct") words >> n;  // enum class
      while (!n.empty() && !IsIdent(n.back())) n.pop_back();
      return {Kind::Class, n, t};
    }
    return {Kind::Block, "", rawHeader};  // an initialiser ("Type name{...}", "kTable[] = {...}")
  }
  // A constructor's initialiser list that reached a member's brace
  // initialiser: the body comes later.
  const size_t params = GroupEnd(t, paren);
  const std::string rest = t.substr(params);
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != ':') continue;
    if (i + 1 < rest.size() && rest[i + 1] == ':') {
      ++i;
      continue;
    }
    const std::string tail = Trim(rest);
    if (!tail.empty() && (IsIdent(tail.back()) || tail.back() == '>')) return {Kind::Nested, "", rawHeader};
    break;
  }
  // A function defined through a macro ("MISC_HANDLER(F_EventPerform) {")
  // is named by the macro's first argument.
  const bool macro = name.size() > 1 && name.find("::") == std::string::npos &&
                     std::all_of(name.begin(), name.end(), [](char ch) {
                       return std::isupper(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) ||
                              ch == '_';
                     });
  if (macro) {
    size_t a = paren + 1;
    while (a < t.size() && std::isspace(static_cast<unsigned char>(t[a]))) ++a;
    size_t e = a;
    while (e < t.size() && IsIdent(t[e])) ++e;
    if (e > a) name = t.substr(a, e - a);
  }
  if (name.empty() || t[paren - 1] == ']') {
    // A lambda held by a variable: named after the variable.
    const size_t eq = t.find('=');
    name = eq == std::string::npos ? "<lambda>" : NameBefore(t, eq);
  }
  bool local = FindWord(t.substr(0, paren), "static") != std::string::npos;
  for (const Scope& s : stack) local |= s.kind == Kind::Namespace && s.local;
  if (name.find("::") == std::string::npos) {
    std::string prefix;
    for (const Scope& s : stack)
      if (s.kind == Kind::Class && !s.name.empty()) prefix += s.name + "::";
    name = prefix + name;
    if (!prefix.empty()) local = false;  // a member: its class decides who calls it
  }
  // "noexcept" after the parameters, unless it is "noexcept(false)".
  bool noexceptFunction = false;
  for (size_t at = FindWord(rest, "noexcept"); at != std::string::npos;) {
    size_t k = at + 8;
    while (k < rest.size() && std::isspace(static_cast<unsigned char>(rest[k]))) ++k;
    noexceptFunction = !(k < rest.size() && rest[k] == '(' &&
                         Trim(rest.substr(k + 1, GroupEnd(rest, k) - k - 2)) == "false");
    break;
  }
  Scope scope{Kind::Function, name, "", local};
  scope.noexceptFunction = noexceptFunction;
  return scope;
}

// The runners of a list: free functions match every call of their name;
// a member "Class::name" matches calls written "Class::name(", calls on a
// receiver that the file declares of that class ("Class* camera" ...
// "camera->name(") and unqualified calls inside the class's own members,
// so a common member name ("Update") does not catch every other class's.
struct Runners {
  std::set<std::string> free;
  std::map<std::string, std::set<std::string>> members;  // name -> classes
  // Free names that are functions, not hooks: a call through "." or "->"
  // is some member of the same name.
  std::set<std::string> functionsOnly;

  explicit Runners(const std::set<std::string>& list, const std::set<std::string>& functions = {}) {
    for (const std::string& r : list) {
      const size_t at = r.rfind("::");
      if (at == std::string::npos) free.insert(r);
      else members[r.substr(at + 2)].insert(r.substr(0, at));
    }
    for (const std::string& f : functions)
      if (f.find("::") == std::string::npos) functionsOnly.insert(f);
  }
  // Whether the call at text[at] of the free name `word` is a member access.
  static bool ThroughMember(const std::string& text, size_t at) {
    size_t b = at;
    while (b > 0 && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return (b >= 1 && text[b - 1] == '.') || (b >= 2 && text[b - 1] == '>' && text[b - 2] == '-');
  }
  bool Named(const std::string& word) const { return free.count(word) || members.count(word); }
};

// Whether a call of a member runner's name at text[at] is a call of the
// runner (see Runners).
bool CallsMember(const std::string& text, size_t at, const std::set<std::string>& classes,
                 const std::string& function) {
  size_t b = at;
  while (b > 0 && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  if (b >= 2 && text[b - 1] == ':' && text[b - 2] == ':') return classes.count(NameBefore(text, b - 2)) > 0;
  const bool arrow = b >= 2 && text[b - 1] == '>' && text[b - 2] == '-';
  const bool dot = b >= 1 && text[b - 1] == '.';
  if (!arrow && !dot) {
    const size_t at2 = function.rfind("::");
    return at2 != std::string::npos && classes.count(function.substr(0, at2)) > 0;
  }
  const std::string receiver = NameBefore(text, b - (arrow ? 2 : 1));
  if (receiver.empty() || receiver.find("::") != std::string::npos) return true;  // not known: counted
  // A receiver declared with auto whose initialiser names one of the
  // classes ("auto* s = static_cast<CSkeletonSprite*>(...)").
  for (size_t d = text.find("auto"); d != std::string::npos; d = text.find("auto", d + 1)) {
    if (!IsWord(text, d, "auto")) continue;
    size_t k = d + 4;
    while (k < text.size() && (std::isspace(static_cast<unsigned char>(text[k])) || text[k] == '*' || text[k] == '&'))
      ++k;
    if (!IsWord(text, k, receiver.c_str())) continue;
    const size_t end = text.find(';', k);
    const std::string initialiser = text.substr(k, end == std::string::npos ? std::string::npos : end - k);
    for (const std::string& c : classes)
      if (FindWord(initialiser, c.c_str()) != std::string::npos) return true;
  }
  // A declaration of the receiver with one of the classes as its type.
  for (const std::string& c : classes) {
    for (size_t d = text.find(c); d != std::string::npos; d = text.find(c, d + 1)) {
      if (!IsWord(text, d, c.c_str())) continue;
      size_t k = d + c.size();
      while (k < text.size() && (std::isspace(static_cast<unsigned char>(text[k])) || text[k] == '*' ||
                                 text[k] == '&' || IsWord(text, k, "const"))) {
        k += IsWord(text, k, "const") ? 5 : 1;
      }
      if (IsWord(text, k, receiver.c_str())) return true;
    }
  }
  return false;
}

// Walks the blanked text; calls onFunction(name) for each function body
// and onCall(function, name, offset) for each listed name called inside one.
struct NoMember {
  void operator()(const std::string&, const std::string&, const std::string&, size_t) const {}
};
struct NoLocal {
  void operator()(const std::string&) const {}
};

// onMember(class, class header, declaration, offset of its ';') for each
// declaration of a class body, and with an empty class for each one at
// namespace level;
// onLocal(function) for each function only its file sees.
// onNoexcept(function) for each function declared noexcept.
template <typename OnFunction, typename OnCall, typename OnMember = NoMember, typename OnLocal = NoLocal,
          typename OnNoexcept = NoLocal>
void Walk(const std::string& text, const Runners* runners, OnFunction&& onFunction, OnCall&& onCall,
          OnMember&& onMember = OnMember(), OnLocal&& onLocal = OnLocal(), OnNoexcept&& onNoexcept = OnNoexcept()) {
  std::vector<Scope> stack;
  std::string header;
  auto inFunction = [&]() -> const Scope* {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->kind == Kind::Function) return &*it;
    return nullptr;
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const Scope* function = inFunction();
    const bool atDeclarationLevel =
        !function && (stack.empty() || stack.back().kind == Kind::Namespace || stack.back().kind == Kind::Class);
    if (c == '{') {
      if (!atDeclarationLevel) {
        stack.push_back({Kind::Block, "", ""});
      } else {
        Scope s = Classify(header, stack);
        if (s.kind == Kind::Function) onFunction(s.name);
        if (s.kind == Kind::Function && s.local) onLocal(s.name);
        if (s.kind == Kind::Function && s.noexceptFunction) onNoexcept(s.name);
        stack.push_back(std::move(s));
      }
      header.clear();
    } else if (c == '}') {
      if (!stack.empty()) {
        const Scope closed = stack.back();
        stack.pop_back();
        // An initialiser's braces stand in the declaration they belong to.
        header = closed.kind == Kind::Nested || (closed.kind == Kind::Block && !closed.savedHeader.empty())
                     ? closed.savedHeader + "{}"
                     : std::string();
      } else {
        header.clear();
      }
    } else if (c == ';' && atDeclarationLevel) {
      if (!stack.empty() && stack.back().kind == Kind::Class)
        onMember(stack.back().name, stack.back().savedHeader, header, i);
      else
        onMember(std::string(), std::string(), header, i);
      header.clear();
    } else if (IsIdent(c) && (i == 0 || !IsIdent(text[i - 1]))) {
      size_t end = i;
      while (end < n && IsIdent(text[end])) ++end;
      if (function && runners && !std::isdigit(static_cast<unsigned char>(c))) {
        const std::string word = text.substr(i, end - i);
        size_t after = end;
        while (after < n && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
        if (after < n && text[after] == '(' && runners->Named(word)) {
          auto member = runners->members.find(word);
          const bool freeCall =
              runners->free.count(word) && !(runners->functionsOnly.count(word) && Runners::ThroughMember(text, i));
          if (freeCall || (member != runners->members.end() && CallsMember(text, i, member->second, function->name)))
            onCall(function->name, word, i);
        }
      }
      if (atDeclarationLevel || (!stack.empty() && stack.back().kind == Kind::Nested)) header.append(text, i, end - i);
      i = end - 1;
    } else if (atDeclarationLevel || (!stack.empty() && stack.back().kind == Kind::Nested)) {
      header += c;
    }
  }
}

}  // namespace

namespace {

std::vector<Site> FindSitesOf(const std::string& file, const std::string& blank, const Runners& listed) {
  std::vector<Site> sites;
  Walk(
      blank, &listed, [](const std::string&) {},
      [&](const std::string& function, const std::string& callee, size_t offset) {
        const int line = 1 + int(std::count(blank.begin(), blank.begin() + std::ptrdiff_t(offset), '\n'));
        sites.push_back({file, line, function, callee});
      });
  return sites;
}

std::vector<Site> FindSitesInBlank(const std::string& file, const std::string& blank,
                                   const std::set<std::string>& runners, const std::set<std::string>& functions = {}) {
  return FindSitesOf(file, blank, Runners(runners, functions));
}

}  // namespace

std::vector<Site> FindSitesInText(const std::string& file, const std::string& text,
                                  const std::set<std::string>& runners) {
  return FindSitesInBlank(file, Blank(text), runners);
}

std::vector<std::string> HookMembersInText(const std::string& text) {
  std::vector<std::string> hooks;
  Walk(
      Blank(text), nullptr, [](const std::string&) {}, [](const std::string&, const std::string&, size_t) {},
      [&](const std::string& cls, const std::string&, const std::string& declaration, size_t) {
        // "... (*name)(...)": the name of a pointer to a function.
        for (size_t at = declaration.find('('); at != std::string::npos; at = declaration.find('(', at + 1)) {
          size_t k = at + 1;
          while (k < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[k]))) ++k;
          if (k >= declaration.size() || declaration[k] != '*') continue;
          ++k;
          while (k < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[k]))) ++k;
          size_t e = k;
          while (e < declaration.size() && IsIdent(declaration[e])) ++e;
          size_t close = e;
          while (close < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[close]))) ++close;
          if (e > k && close < declaration.size() && declaration[close] == ')' && !cls.empty())
            hooks.push_back(cls + "::" + declaration.substr(k, e - k));
        }
      });
  return hooks;
}

std::vector<Declaration> DeclarationsInText(const std::string& text) {
  std::vector<Declaration> out;
  const std::string blank = Blank(text);
  Walk(
      blank, nullptr, [](const std::string&) {}, [](const std::string&, const std::string&, size_t) {},
      [&](const std::string& cls, const std::string& classHeader, const std::string& declaration, size_t offset) {
        const std::string t = Trim(declaration);
        if (t.empty()) return;
        const int line = 1 + int(std::count(blank.begin(), blank.begin() + std::ptrdiff_t(offset), '\n'));
        out.push_back({line, cls, Trim(classHeader), t});
      });
  return out;
}

std::vector<HookFilling> HookFillingsInText(const std::string& file, const std::string& text,
                                            const std::map<std::string, std::set<std::string>>& hooksByName) {
  std::vector<HookFilling> out;
  const std::string blank = Blank(text);
  for (size_t i = 0; i < blank.size(); ++i) {
    // "receiver.name = Function" or "receiver->name = Function"
    const bool dot = blank[i] == '.';
    const bool arrow = blank[i] == '-' && i + 1 < blank.size() && blank[i + 1] == '>';
    if (!dot && !arrow) continue;
    size_t k = i + (arrow ? 2 : 1);
    while (k < blank.size() && std::isspace(static_cast<unsigned char>(blank[k]))) ++k;
    size_t e = k;
    while (e < blank.size() && IsIdent(blank[e])) ++e;
    if (e == k) continue;
    const auto hook = hooksByName.find(blank.substr(k, e - k));
    if (hook == hooksByName.end()) continue;
    size_t q = e;
    while (q < blank.size() && std::isspace(static_cast<unsigned char>(blank[q]))) ++q;
    if (q + 1 >= blank.size() || blank[q] != '=' || blank[q + 1] == '=') continue;
    ++q;
    while (q < blank.size() && (std::isspace(static_cast<unsigned char>(blank[q])) || blank[q] == '&')) ++q;
    size_t f = q;
    while (f < blank.size() && (IsIdent(blank[f]) || (blank[f] == ':' && f + 1 < blank.size() && blank[f + 1] == ':')))
      f += blank[f] == ':' ? 2 : 1;
    if (f == q) continue;
    size_t end = f;
    while (end < blank.size() && std::isspace(static_cast<unsigned char>(blank[end]))) ++end;
    if (end >= blank.size() || (blank[end] != ';' && blank[end] != ',')) continue;
    const std::string filler = blank.substr(q, f - q);
    if (filler == "nullptr" || filler == "NULL") continue;
    // The receiver's class where the file declares it, else every class
    // with a hook of that name.
    const std::string receiver = NameBefore(blank, i);
    std::vector<std::string> classes;
    for (const std::string& c : hook->second) {
      for (size_t d = blank.find(c); d != std::string::npos && !receiver.empty(); d = blank.find(c, d + 1)) {
        if (!IsWord(blank, d, c.c_str())) continue;
        size_t r = d + c.size();
        while (r < blank.size() && (std::isspace(static_cast<unsigned char>(blank[r])) || blank[r] == '*' ||
                                    blank[r] == '&' || IsWord(blank, r, "const")))
          r += IsWord(blank, r, "const") ? 5 : 1;
        if (IsWord(blank, r, receiver.c_str())) {
          classes.push_back(c);
          break;
        }
      }
    }
    if (classes.empty()) classes.assign(hook->second.begin(), hook->second.end());
    const int line = 1 + int(std::count(blank.begin(), blank.begin() + std::ptrdiff_t(i), '\n'));
    for (const std::string& c : classes) out.push_back({c + "::" + hook->first, filler, file, line});
  }
  return out;
}

namespace {

// The functions only their own file can call (static, or in an anonymous
// namespace).
std::set<std::string> LocalFunctionsInBlank(const std::string& blank) {
  std::set<std::string> names;
  Walk(
      blank, nullptr, [](const std::string&) {}, [](const std::string&, const std::string&, size_t) {},
      NoMember(), [&](const std::string& name) { names.insert(name); });
  return names;
}

}  // namespace

std::vector<std::string> NoexceptFunctionsInText(const std::string& text) {
  std::vector<std::string> names;
  Walk(
      Blank(text), nullptr, [](const std::string&) {}, [](const std::string&, const std::string&, size_t) {},
      NoMember(), NoLocal(), [&](const std::string& name) { names.push_back(name); });
  return names;
}

std::vector<std::string> DefinedFunctionsInText(const std::string& text) {
  std::vector<std::string> names;
  Walk(
      Blank(text), nullptr, [&](const std::string& name) { names.push_back(name); },
      [](const std::string&, const std::string&, size_t) {});
  return names;
}

namespace {

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".c";
}

std::string ReadText(const fs::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = bool(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> SourceFiles(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The backticked names of a text ("`A`, `B::c`" gives A and B::c); a name
// written as a call ("`Foo()`") counts without its parentheses.
void BacktickedNames(const std::string& text, std::set<std::string>* out) {
  for (size_t open = text.find('`'); open != std::string::npos;) {
    const size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string name = Trim(text.substr(open + 1, close - open - 1));
    const size_t paren = name.find('(');
    if (paren != std::string::npos) name = Trim(name.substr(0, paren));
    if (!name.empty()) out->insert(name);
    open = text.find('`', close + 1);
  }
}

std::string LastComponent(const std::string& name) {
  const size_t at = name.rfind("::");
  return at == std::string::npos ? name : name.substr(at + 2);
}

const char kHeading[] = "## Where script code runs, and what is held across it";
const char kRunnersLead[] = "Functions that run script code:";
const char kRunsNoneLead[] = "Destructors and noexcept functions that reach those names but run no script code:";

}  // namespace

std::vector<Site> FindSites(const std::string& srcRoot, const std::set<std::string>& runners) {
  std::vector<Site> sites;
  const fs::path root = fs::weakly_canonical(srcRoot);
  for (const fs::path& file : SourceFiles(root)) {
    bool ok = false;
    const std::string text = ReadText(file, &ok);
    std::vector<Site> found = FindSitesInText(file.lexically_relative(root).generic_string(), text, runners);
    sites.insert(sites.end(), found.begin(), found.end());
  }
  return sites;
}

bool ParseTable(const std::string& markdown, Table* table, std::string* error) {
  *table = Table{};
  std::istringstream in(markdown);
  std::string line;
  bool inSection = false, inRunners = false, inRunsNone = false, sawSection = false, sawRow = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == kHeading;
      sawSection |= inSection;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind(kRunnersLead, 0) == 0) inRunners = true;
    if (inRunners) {
      if (Trim(line).empty()) {
        inRunners = false;
      } else {
        BacktickedNames(line, &table->runners);
      }
      continue;
    }
    if (line.rfind(kRunsNoneLead, 0) == 0) inRunsNone = true;
    if (inRunsNone) {
      if (Trim(line).empty()) {
        inRunsNone = false;
      } else {
        // "`A::~A` through `B`: the reason ...": the function and the name
        // it calls on its way to script code.
        const size_t reason = line.find("`:");
        const std::string head = line.substr(0, reason == std::string::npos ? std::string::npos : reason + 1);
        const size_t a = head.find('`'), b = head.find('`', a + 1), c = head.find('`', b + 1),
                     d = head.find('`', c + 1);
        if (d != std::string::npos && head.find(" through ", b) < c)
          table->runsNone[Trim(head.substr(a + 1, b - a - 1))] = Trim(head.substr(c + 1, d - c - 1));
      }
      continue;
    }
    if (line.rfind("|", 0) != 0) continue;
    // The first cell; the header row and the rule under it name no site.
    const size_t end = line.find('|', 1);
    const std::string cell = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (Trim(cell) == "Place" || cell.find_first_not_of("-: ") == std::string::npos) continue;
    sawRow = true;
    BacktickedNames(cell, &table->places);
  }
  if (!sawSection) {
    *error = std::string("no section \"") + kHeading + "\"";
  } else if (table->runners.empty()) {
    *error = std::string("the section lists no runners (a paragraph starting \"") + kRunnersLead + "\")";
  } else if (!sawRow) {
    *error = "the section has no table rows";
  } else {
    return true;
  }
  return false;
}

namespace {

// The source files' texts and what each file alone sees.
struct SourceTree {
  std::vector<std::pair<std::string, std::string>> files;  // relative name, blanked text
  std::map<std::string, std::set<std::string>> locals;     // file -> its own functions
  std::map<std::string, std::set<std::string>> noexcepts;  // file -> its functions declared noexcept
  explicit SourceTree(const fs::path& root) {
    for (const fs::path& file : SourceFiles(root)) {
      bool ok = false;
      const std::string text = ReadText(file, &ok);
      files.push_back({file.lexically_relative(root).generic_string(), Blank(text)});
      locals[files.back().first] = LocalFunctionsInBlank(files.back().second);
      for (const std::string& f : NoexceptFunctionsInText(text)) noexcepts[files.back().first].insert(f);
    }
  }
};

// What runs script code: the runners, their sites, and their callers, up to
// `depth` calls away. Each function that joins keeps the name it calls that
// made it join and how many calls it is from a site (a site is 0); a
// function only its file sees runs script code for that file's calls.
struct Scripted {
  std::set<std::string> global;
  std::map<std::string, std::set<std::string>> local;  // file -> its own functions that do
  std::map<std::string, int> calls;                    // function (file-qualified when local) -> calls from a site
  std::map<std::string, std::string> through;          // last component -> the name it calls

  // "DrawHook -> Draw -> Pose": how a function runs script code.
  std::string Path(std::string name) const {
    std::string text = name;
    for (int hops = 0; hops < 12; ++hops) {
      const auto next = through.find(LastComponent(name));
      if (next == through.end()) break;
      name = next->second;
      text += " -> " + name;
    }
    return text;
  }
};

Scripted ScriptedFunctions(const SourceTree& tree, const std::set<std::string>& runners,
                           const std::vector<Site>& sites, int depth) {
  Scripted out;
  out.global = runners;
  auto join = [&](const Site& s, int calls) {
    const auto own = tree.locals.find(s.file);
    const bool local = own != tree.locals.end() && own->second.count(s.function) > 0;
    const bool added = local ? out.local[s.file].insert(s.function).second : out.global.insert(s.function).second;
    if (added) {
      out.through.emplace(LastComponent(s.function), s.callee);
      out.calls[local ? s.file + ":" + s.function : s.function] = calls;
    }
    return added;
  };
  for (const Site& s : sites) join(s, 0);
  for (int d = 1; d <= depth; ++d) {
    std::vector<Site> more;
    // What every file looks for; a file with functions of its own adds them.
    std::set<std::string> globalFunctions;
    for (const std::string& f : out.global)
      if (!runners.count(f)) globalFunctions.insert(f);
    const Runners globalListed(out.global, globalFunctions);
    for (const auto& [name, blank] : tree.files) {
      if (out.local[name].empty()) {
        for (const Site& s : FindSitesOf(name, blank, globalListed)) more.push_back(s);
        continue;
      }
      std::set<std::string> seen = out.global;
      seen.insert(out.local[name].begin(), out.local[name].end());
      std::set<std::string> functions;  // every name but the listed runners (hooks among them)
      for (const std::string& f : seen)
        if (!runners.count(f)) functions.insert(f);
      for (const Site& s : FindSitesInBlank(name, blank, seen, functions)) more.push_back(s);
    }
    bool grew = false;
    for (const Site& s : more) grew |= join(s, d);
    if (!grew) break;
  }
  return out;
}

// How many calls the hook check follows from a site, and the teardown check.
constexpr int kHookDepth = 4;
constexpr int kTeardownDepth = 6;

// The hooks that run script code and are not listed: a hook whose filler
// is a function that runs script code (it calls a runner, a site, or a
// function that does, up to a few calls away) hides that script code from
// its callers unless the hook is listed itself.
std::string UnlistedScriptHooks(const fs::path& root, const SourceTree& tree, const std::set<std::string>& runners,
                                const Scripted& scripted) {
  std::map<std::string, std::set<std::string>> hooksByName;
  for (const fs::path& file : SourceFiles(root)) {
    bool ok = false;
    for (const std::string& h : HookMembersInText(ReadText(file, &ok))) {
      const size_t at = h.rfind("::");
      hooksByName[h.substr(at + 2)].insert(h.substr(0, at));
    }
  }
  std::vector<HookFilling> fillings;
  for (const fs::path& file : SourceFiles(root)) {
    bool ok = false;
    const std::vector<HookFilling> found =
        HookFillingsInText(file.lexically_relative(root).generic_string(), ReadText(file, &ok), hooksByName);
    fillings.insert(fillings.end(), found.begin(), found.end());
  }
  auto near = [&](const std::string& key) {
    const auto c = scripted.calls.find(key);
    return c == scripted.calls.end() || c->second <= kHookDepth;  // (a runner itself: no count)
  };
  std::set<std::string> scriptedNames;
  for (const std::string& f : scripted.global)
    if (near(f)) scriptedNames.insert(LastComponent(f));
  std::string report;
  std::set<std::string> reported;
  for (const HookFilling& h : fillings) {
    const auto own = scripted.local.find(h.file);
    const bool local = own != scripted.local.end() && own->second.count(h.filler) && near(h.file + ":" + h.filler);
    if (!scriptedNames.count(LastComponent(h.filler)) && !local) continue;
    if (runners.count(h.hook) || runners.count(LastComponent(h.hook)) || !reported.insert(h.hook).second) continue;
    report += h.file + ":" + std::to_string(h.line) + ": the hook `" + h.hook + "` is filled with " + h.filler +
              ", which runs script code (" + scripted.Path(h.filler) +
              "): list it among the functions that run script code, so that its callers are checked\n";
  }
  return report;
}

// The destructors and the functions declared noexcept that run script code
// (a few calls away) and that the document does not name as running none:
// a script error cannot leave them (the process would stop).
std::string TeardownsThatRunScript(const SourceTree& tree, const Scripted& scripted,
                                   const std::map<std::string, std::string>& allowed) {
  std::string report;
  auto check = [&](const std::string& function, const std::string& file) {
    // Named with the call it makes on its way: only that way runs none.
    const auto named = allowed.find(function);
    const auto way = scripted.through.find(LastComponent(function));
    if (named != allowed.end() && way != scripted.through.end() && way->second == named->second) return;
    const bool destructor = LastComponent(function).rfind('~', 0) == 0;
    bool declaredNoexcept = false;
    for (const auto& [f, names] : tree.noexcepts)
      if ((file.empty() || f == file) && names.count(function)) declaredNoexcept = true;
    if (!destructor && !declaredNoexcept) return;
    report += (file.empty() ? std::string() : file + ": ") + "the " +
              (destructor ? "destructor `" : "noexcept function `") + function + "` runs script code (" +
              scripted.Path(function) +
              "): a script error cannot leave it; run the script before (or name it in the list of those that "
              "run none, with the reason)\n";
  };
  for (const std::string& f : scripted.global) check(f, "");
  for (const auto& [file, names] : scripted.local)
    for (const std::string& f : names) check(f, file);
  return report;
}

}  // namespace

bool ScriptSites_Check(const std::string& srcRoot, const std::string& documentPath, std::string* report) {
  report->clear();
  bool ok = false;
  const std::string markdown = ReadText(documentPath, &ok);
  if (!ok) {
    *report = documentPath + " cannot be read\n";
    return false;
  }
  Table table;
  std::string error;
  if (!ParseTable(markdown, &table, &error)) {
    *report = documentPath + ": " + error + "\n";
    return false;
  }
  const fs::path root = fs::weakly_canonical(srcRoot);
  std::set<std::string> defined;
  std::vector<Site> sites;
  for (const fs::path& file : SourceFiles(root)) {
    const std::string text = ReadText(file, &ok);
    for (const std::string& name : DefinedFunctionsInText(text)) defined.insert(LastComponent(name));
    // A hook is a pointer: a member "void (*performEvent)(...)", or a
    // parameter or variable of a pointer type "AsyncEventRunner runEvent".
    const std::string blank = Blank(text);
    for (const std::string& r : table.runners) {
      const std::string name = LastComponent(r);
      for (size_t at = FindWord(blank, name.c_str()); at != std::string::npos;
           at = blank.find(name, at + 1)) {
        if (!IsWord(blank, at, name.c_str())) continue;
        size_t b = at, e = at + name.size();
        while (b > 0 && std::isspace(static_cast<unsigned char>(blank[b - 1]))) --b;
        while (e < blank.size() && std::isspace(static_cast<unsigned char>(blank[e]))) ++e;
        const bool pointerMember = b >= 2 && blank[b - 1] == '*' && blank[b - 2] == '(' && e < blank.size() &&
                                   blank[e] == ')';
        const bool declared = b > 0 && IsIdent(blank[b - 1]) && e < blank.size() &&
                              (blank[e] == ')' || blank[e] == ',' || blank[e] == ';' || blank[e] == '=');
        if (pointerMember || declared) defined.insert(name);
      }
    }
    std::vector<Site> found = FindSitesInText(file.lexically_relative(root).generic_string(), text, table.runners);
    sites.insert(sites.end(), found.begin(), found.end());
  }
  for (const std::string& r : table.runners)
    if (!defined.count(LastComponent(r)))
      *report += "the runner `" + r + "` of the list is defined nowhere under src/ (renamed or gone?)\n";
  const SourceTree tree(root);
  const Scripted scripted = ScriptedFunctions(tree, table.runners, sites, kTeardownDepth);
  *report += UnlistedScriptHooks(root, tree, table.runners, scripted);
  *report += TeardownsThatRunScript(tree, scripted, table.runsNone);
  for (const Site& s : sites) {
    if (table.places.count(s.function)) continue;
    *report += s.file + ":" + std::to_string(s.line) + ": " + (s.function.empty() ? "<file scope>" : s.function) +
               " calls " + s.callee + ", which runs script code: no row of the table \"" + (kHeading + 3) +
               "\" names `" + s.function + "`\n";
  }
  return report->empty();
}

}  // namespace script_sites
