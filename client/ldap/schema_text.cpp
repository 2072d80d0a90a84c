#include "client/ldap/schema_text.h"

namespace nds::ldap {
namespace {

// Schema text is ASCII outside quoted values: no locale is asked.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool SameKeyword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Keywords that take no value.
bool IsFlag(std::string_view keyword) {
  for (const char* flag : {"OBSOLETE", "SINGLE-VALUE", "COLLECTIVE", "NO-USER-MODIFICATION",
                           "ABSTRACT", "STRUCTURAL", "AUXILIARY"}) {
    if (SameKeyword(keyword, flag)) return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits description text into tokens: ( ) $, quoted strings and words.
class Tokens {
 public:
  enum class Kind { kOpen, kClose, kDollar, kQuoted, kWord, kEnd, kBad };
  struct Token {
    Kind kind;
    std::string text;
  };

  explicit Tokens(std::string_view text) : text_(text) {}

  Token Next() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    if (at_ == text_.size()) return {Kind::kEnd, {}};
    const char c = text_[at_];
    if (c == '(' || c == ')' || c == '$') {
      ++at_;
      return {c == '(' ? Kind::kOpen : c == ')' ? Kind::kClose : Kind::kDollar, std::string(1, c)};
    }
    if (c == '\'') return Quoted();
    const std::size_t start = at_;
    while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '(' && text_[at_] != ')' &&
           text_[at_] != '$' && text_[at_] != '\'') {
      ++at_;
    }
    return {Kind::kWord, std::string(text_.substr(start, at_ - start))};
  }

  Token Peek() {
    const std::size_t saved = at_;
    Token token = Next();
    at_ = saved;
    return token;
  }

  std::size_t at() const { return at_; }

 private:
  Token Quoted() {
    std::string value;
    for (++at_; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\'') {
        ++at_;
        return {Kind::kQuoted, value};
      }
      if (c == '\\') {
        if (at_ + 2 >= text_.size()) break;
        const int high = HexDigit(text_[at_ + 1]);
        const int low = HexDigit(text_[at_ + 2]);
        if (high < 0 || low < 0) return {Kind::kBad, "a \\ not followed by two hex digits"};
        value.push_back(static_cast<char>(high * 16 + low));
        at_ += 2;
        continue;
      }
      value.push_back(c);
    }
    return {Kind::kBad, "a quoted value without its closing quote"};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool Fail(std::string* error, std::string what, std::size_t at) {
  *error = std::move(what) + " at offset " + std::to_string(at);
  return false;
}

// Reads a field's value after its keyword.
bool ReadValue(Tokens* tokens, SchemaField* field, std::string* error) {
  Tokens::Token token = tokens->Next();
  if (token.kind == Tokens::Kind::kQuoted) {
    field->form = SchemaField::Form::kQuoted;
    field->values.push_back(std::move(token.text));
    return true;
  }
  if (token.kind == Tokens::Kind::kWord) {
    field->form = SchemaField::Form::kWord;
    field->values.push_back(std::move(token.text));
    return true;
  }
  if (token.kind == Tokens::Kind::kBad) return Fail(error, token.text, tokens->at());
  if (token.kind != Tokens::Kind::kOpen) {
    return Fail(error, "no value after " + field->keyword, tokens->at());
  }
  bool quoted = false;
  bool words = false;
  while (true) {
    token = tokens->Next();
    if (token.kind == Tokens::Kind::kClose) break;
    if (token.kind == Tokens::Kind::kDollar) continue;
    if (token.kind == Tokens::Kind::kQuoted) {
      quoted = true;
    } else if (token.kind == Tokens::Kind::kWord) {
      words = true;
    } else if (token.kind == Tokens::Kind::kBad) {
      return Fail(error, token.text, tokens->at());
    } else {
      return Fail(error, "the list of " + field->keyword + " is not closed", tokens->at());
    }
    field->values.push_back(std::move(token.text));
  }
  if (quoted && words) {
    return Fail(error, "the list of " + field->keyword + " mixes words and quoted values",
                tokens->at());
  }
  field->form = quoted ? SchemaField::Form::kQuotedList : SchemaField::Form::kWordList;
  return true;
}

std::string Quote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      quoted += "\\27";
    } else if (c == '\\') {
      quoted += "\\5C";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace

const SchemaField* SchemaDescription::Find(std::string_view keyword) const {
  for (const SchemaField& field : fields) {
    if (SameKeyword(field.keyword, keyword)) return &field;
  }
  return nullptr;
}

SchemaField* SchemaDescription::Find(std::string_view keyword) {
  for (SchemaField& field : fields) {
    if (SameKeyword(field.keyword, keyword)) return &field;
  }
  return nullptr;
}

std::vector<std::string> SchemaDescription::Values(std::string_view keyword) const {
  const SchemaField* field = Find(keyword);
  return field == nullptr ? std::vector<std::string>() : field->values;
}

std::optional<unsigned> OrderingPrefix(std::string_view text) {
  if (text.size() < 3 || text[0] != '{') return std::nullopt;
  unsigned value = 0;
  std::size_t i = 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 10; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i == 1 || i >= text.size() || text[i] != '}') return std::nullopt;
  return value;
}

std::string_view DescriptionOid(std::string_view text) {
  text = WithoutOrderingPrefix(text);
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at == text.size() || text[at] != '(') return {};
  ++at;
  while (at < text.size() && IsSpace(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !IsSpace(text[at]) && text[at] != ')') ++at;
  return text.substr(start, at - start);
}

std::string_view WithoutOrderingPrefix(std::string_view text) {
  if (!OrderingPrefix(text)) return text;
  return text.substr(text.find('}') + 1);
}

std::optional<SchemaDescription> ParseDescription(std::string_view text, std::string* error) {
  Tokens tokens(WithoutOrderingPrefix(text));
  if (tokens.Next().kind != Tokens::Kind::kOpen) {
    Fail(error, "no opening parenthesis", 0);
    return std::nullopt;
  }
  SchemaDescription description;
  Tokens::Token oid = tokens.Next();
  if (oid.kind != Tokens::Kind::kWord) {
    Fail(error, "no OID after the opening parenthesis", tokens.at());
    return std::nullopt;
  }
  description.oid = std::move(oid.text);
  while (true) {
    Tokens::Token token = tokens.Next();
    if (token.kind == Tokens::Kind::kClose) break;
    if (token.kind != Tokens::Kind::kWord) {
      Fail(error, token.kind == Tokens::Kind::kEnd ? "no closing parenthesis" : "no keyword",
           tokens.at());
      return std::nullopt;
    }
    SchemaField field;
    field.keyword = std::move(token.text);
    if (!IsFlag(field.keyword) && !ReadValue(&tokens, &field, error)) return std::nullopt;
    description.fields.push_back(std::move(field));
  }
  if (tokens.Next().kind != Tokens::Kind::kEnd) {
    Fail(error, "text after the closing parenthesis", tokens.at());
    return std::nullopt;
  }
  return description;
}

std::string WriteDescription(const SchemaDescription& description) {
  std::string text = "( " + description.oid;
  for (const SchemaField& field : description.fields) {
    text += ' ';
    text += field.keyword;
    switch (field.form) {
      case SchemaField::Form::kFlag:
        break;
      case SchemaField::Form::kWord:
        text += ' ' + field.values.at(0);
        break;
      case SchemaField::Form::kQuoted:
        text += ' ' + Quote(field.values.at(0));
        break;
      case SchemaField::Form::kWordList:
        text += " (";
        for (std::size_t i = 0; i < field.values.size(); ++i) {
          text += i == 0 ? " " : " $ ";
          text += field.values[i];
        }
        text += " )";
        break;
      case SchemaField::Form::kQuotedList:
        text += " (";
        for (const std::string& value : field.values) text += ' ' + Quote(value);
        text += " )";
        break;
    }
  }
  return text + " )";
}

}  // namespace nds::ldap
