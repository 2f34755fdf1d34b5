// jCard (RFC 7095): vCard's properties as JSON arrays. Each card is turned
// into the vCard text it stands for and read by the vCard reader, so that
// both forms say the same of the same contact.
#include <algorithm>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "contacts/detail.hpp"

namespace zarnu::contacts::detail {

namespace {

// No card of a real address book comes near this, photos included.
constexpr std::size_t kMaxCardBytes = 4u << 20;
// A card's arrays and objects nest five deep at most (the card, its
// properties, a property, a structured value, a part's values); past this
// a card is refused before it is parsed, so that no nesting is followed
// that the parsing, or the text made of it, would have to recurse into.
constexpr int kMaxDepth = 16;

std::string_view skip_blanks(std::string_view s)
{
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

// A text value as a vCard line writes it.
std::string escaped(const std::string& v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c != '\r') out += c;
    }
    return out;
}

// The vCard a card stands for, made as its JSON is parsed: no card is
// held as a tree (a card of 200,000 small properties took 20 times its
// size so), only the rare value that holds an array or an object where a
// vCard's value has text, which goes in as its JSON text.
class CardText : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit CardText(std::size_t n) : where_("jCard " + std::to_string(n) + ": ") {}

    // The card's vCard text; throws ImportError for a card that is not one.
    std::string text()
    {
        if (cardProblem_ || elements_ != 2) throw ImportError(where_ + "it is not [\"vcard\", [properties]]");
        if (!propProblem_.empty()) throw ImportError(where_ + propProblem_);
        if (!version_) out_.insert(out_.find("\r\n") + 2, "VERSION:4.0\r\n");
        return out_ + "END:VCARD\r\n";
    }
    // Where the JSON failed: the parser's count of the bytes read, or none
    // for a failure that names no place.
    std::optional<std::size_t> failedAt() const { return failedAt_; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t&) override { return scalar(nullptr); } // JSON text has none
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override
    {
        if (!tree_.empty()) treeKey_ = std::move(k);
        else if (!frames_.empty() && frames_.back().role == Role::Params) key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override
    {
        if (const auto* p = dynamic_cast<const nlohmann::json::parse_error*>(&e)) failedAt_ = p->byte;
        return false;
    }

private:
    // What a container is, by where it stands.
    enum class Role { Card, Properties, Property, Params, ParamList, Value, Part, Skipped };
    struct Frame {
        Role role;
        std::size_t index = 0; // elements so far
    };

    // A value at the place the last frame gives: text where the vCard
    // takes text, a look at the card's shape elsewhere.
    void place(const nlohmann::json& v)
    {
        if (frames_.empty()) return;
        Frame& f = frames_.back();
        const std::size_t i = f.index++;
        switch (f.role) {
        case Role::Card:
            ++elements_;
            if (i != 0 || !v.is_string() || v.get_ref<const std::string&>() != "vcard") cardProblem_ = true;
            break;
        case Role::Properties: propertyProblem("a property is not [name, {parameters}, type, value]"); break;
        case Role::Property:
            if (i == 0 && v.is_string()) name_ = v.get<std::string>();
            else if (i == 2 && v.is_string()) type_ = v.get<std::string>();
            else if (i < 3) shapeOk_ = false;
            else values_ += (i > 3 ? "," : "") + escaped(scalar_text(v));
            break;
        case Role::Params:
            if (key_ == "group") params_[key_] = scalar_text(v);
            else params_[key_] = parameter_part(v);
            break;
        case Role::ParamList: {
            // Each part after the text before it, when there is any.
            std::string& p = params_[key_];
            p += (p.empty() ? "" : ",") + parameter_part(v);
            break;
        }
        case Role::Value: values_ += (i ? ";" : "") + escaped(scalar_text(v)); break;
        case Role::Part: values_ += (i ? "," : "") + escaped(scalar_text(v)); break;
        case Role::Skipped: break;
        }
    }

    bool scalar(nlohmann::json v)
    {
        if (!tree_.empty()) return grow(std::move(v));
        place(v);
        return true;
    }

    // The role a container takes where it starts; a value's array or
    // object where text belongs is held as a tree, for its JSON text.
    bool open(bool array)
    {
        if (!tree_.empty()) return grow(array ? nlohmann::json::array() : nlohmann::json::object());
        if (frames_.empty()) {
            frames_.push_back({array ? Role::Card : Role::Skipped});
            cardProblem_ = cardProblem_ || !array;
            return true;
        }
        Frame& f = frames_.back();
        const std::size_t i = f.index;
        const auto push = [&](Role role) {
            ++f.index;
            frames_.push_back({role});
            return true;
        };
        const auto hold = [&] { return grow(array ? nlohmann::json::array() : nlohmann::json::object()); };
        switch (f.role) {
        case Role::Card:
            ++elements_;
            if (i != 1 || !array) cardProblem_ = true;
            return push(i == 1 && array ? Role::Properties : Role::Skipped);
        case Role::Properties:
            if (!array) {
                propertyProblem("a property is not [name, {parameters}, type, value]");
                return push(Role::Skipped);
            }
            name_.clear(), type_.clear(), values_.clear(), params_.clear();
            shapeOk_ = true;
            return push(Role::Property);
        case Role::Property:
            if (i == 1 && !array) return push(Role::Params);
            if (i < 3) {
                shapeOk_ = false;
                return push(Role::Skipped);
            }
            if (i > 3) values_ += ",";
            if (array) return push(Role::Value);
            break;
        case Role::Params:
            if (array && key_ != "group") {
                params_[key_].clear();
                return push(Role::ParamList);
            }
            break;
        case Role::Value:
            if (i) values_ += ";";
            if (array) {
                ++f.index;
                frames_.push_back({Role::Part});
                // Its first part follows no separator of the value's own.
                return true;
            }
            break;
        case Role::ParamList:
        case Role::Part: break;
        case Role::Skipped: return push(Role::Skipped);
        }
        return hold();
    }

    bool close()
    {
        if (!tree_.empty()) {
            if (tree_.size() > 1) {
                tree_.pop_back();
                return true;
            }
            nlohmann::json whole = std::move(held_);
            tree_.clear();
            placeHeld(whole);
            return true;
        }
        if (frames_.empty()) return true;
        const Frame f = frames_.back();
        frames_.pop_back();
        if (f.role == Role::Property) endProperty(f.index);
        return true;
    }

    // A value held as a tree goes where a value of text would, as its JSON
    // text; its separator, if any, is written already.
    void placeHeld(const nlohmann::json& v)
    {
        Frame& f = frames_.back();
        const std::size_t i = f.index++;
        switch (f.role) {
        case Role::Property: values_ += escaped(scalar_text(v)); break;
        case Role::Params: params_[key_] = key_ == "group" ? scalar_text(v) : parameter_part(v); break;
        case Role::ParamList: {
            std::string& p = params_[key_];
            p += (p.empty() ? "" : ",") + parameter_part(v);
            break;
        }
        case Role::Value:
        case Role::Part: values_ += (f.role == Role::Part && i ? "," : "") + escaped(scalar_text(v)); break;
        case Role::Card:
        case Role::Properties:
        case Role::Skipped: break;
        }
    }

    // A value inside a held tree.
    bool grow(nlohmann::json v)
    {
        const bool container = v.is_structured();
        nlohmann::json* at = nullptr;
        if (tree_.empty()) {
            held_ = std::move(v);
            at = &held_;
        } else if (tree_.back()->is_array()) {
            tree_.back()->push_back(std::move(v));
            at = &tree_.back()->back();
        } else {
            at = &((*tree_.back())[treeKey_] = std::move(v));
        }
        if (container) tree_.push_back(at);
        return true;
    }

    void propertyProblem(const std::string& what)
    {
        if (propProblem_.empty()) propProblem_ = what;
    }

    void endProperty(std::size_t elements)
    {
        if (!shapeOk_ || elements < 4 || !propProblem_.empty()) {
            if (!shapeOk_ || elements < 4) propertyProblem("a property is not [name, {parameters}, type, value]");
            return;
        }
        if (name_.empty() || name_.find_first_of(":;\r\n") != std::string::npos) {
            propertyProblem("a property has no name a vCard could hold");
            return;
        }
        version_ = version_ || name_ == "version";
        std::string group, parameters;
        for (const auto& [key, value] : params_) {
            if (key == "group") {
                group = value + ".";
                continue;
            }
            parameters += ';';
            parameters += key;
            parameters += '=';
            parameters += value;
        }
        out_ += group;
        out_ += name_;
        out_ += parameters;
        if (type_ != "text" && type_ != "unknown") out_ += ";VALUE=" + type_;
        out_ += ':';
        out_ += values_;
        out_ += "\r\n";
    }

    // A parameter's value, quoted where a vCard reader would otherwise
    // split it.
    static std::string parameter_part(const nlohmann::json& x)
    {
        std::string s = scalar_text(x);
        if (s.find_first_of(",;:") != std::string::npos) s = "\"" + s + "\"";
        return s;
    }

    static std::string scalar_text(const nlohmann::json& v)
    {
        if (v.is_string()) return v.get<std::string>();
        if (v.is_null()) return {};
        return v.dump();
    }

    std::string where_;
    std::string out_ = "BEGIN:VCARD\r\n";
    std::vector<Frame> frames_;
    std::size_t elements_ = 0; // of the card
    bool cardProblem_ = false, version_ = false;
    std::string propProblem_;
    std::optional<std::size_t> failedAt_;
    // The property being read.
    std::string name_, type_, values_, key_;
    std::string treeKey_; // of the object open in a held tree
    bool shapeOk_ = true;
    std::map<std::string, std::string> params_; // by name, in order, the last of a name kept
    // A value held as a tree, and the containers open in it.
    nlohmann::json held_;
    std::vector<nlohmann::json*> tree_;
};

[[noreturn]] void throw_too_deep(std::size_t n)
{
    throw ImportError("jCard " + std::to_string(n) + ": its arrays nest more than " + std::to_string(kMaxDepth) +
                      " deep, as no card's do; nothing was written");
}

[[noreturn]] void throw_too_large()
{
    throw ImportError("a jCard is larger than " + std::to_string(kMaxCardBytes >> 20) +
                      " MiB, more than any address book writes; nothing was written");
}

// Where the JSON of a card that starts at `start` of the file fails, and
// why, in the file's lines and columns: `byte` is the parser's count of
// the card's bytes read when it failed.
std::string where_json_fails(std::string_view file, std::size_t start, std::string_view card, std::size_t byte)
{
    const std::size_t at = start + std::min(byte == 0 ? 0 : byte - 1, card.size());
    const std::string_view before = file.substr(0, at);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::string place = "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
    if (byte > card.size() || at >= file.size()) return "it ends before its last bracket, at " + place;
    const char c = file[at];
    const std::string shown = c == '"'                                   ? std::string("a quotation mark")
                              : (static_cast<unsigned char>(c) & 0x80) != 0 ? std::string("8-bit text")
                                                                            : "\"" + std::string(1, c) + "\"";
    return "unexpected " + shown + " at " + place;
}

// The card's end (its closing bracket) from its start, its nesting
// checked on the way; npos when the text ends inside it.
std::size_t card_end(std::string_view text, std::size_t start, std::size_t n)
{
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) throw_too_deep(n);
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i;
        }
        if (i - start > kMaxCardBytes) throw_too_large();
    }
    return std::string_view::npos;
}

// Where each card of a file lies: the file is one card or an array of
// them, and each is parsed on its own so that a large file is never held
// as one tree.
template <typename Each>
void each_card_text(std::string_view text, const Each& each)
{
    text = skip_blanks(text);
    std::string_view rest = skip_blanks(text.substr(1));
    if (!rest.empty() && rest.front() == '"') {
        if (text.size() > kMaxCardBytes) throw_too_large();
        card_end(text, 0, 1); // its nesting, before it is parsed
        each(text);
        return;
    }
    std::size_t pos = text.size() - rest.size();
    for (std::size_t n = 1; pos < text.size(); ++n) {
        const std::size_t start = text.find_first_not_of(" \t\r\n,", pos);
        if (start == std::string_view::npos || text[start] == ']') return;
        if (text[start] != '[') throw ImportError("not a jCard file: the array holds something other than cards");
        const std::size_t i = card_end(text, start, n);
        if (i == std::string_view::npos) throw ImportError("the jCard file ends inside a card");
        each(text.substr(start, i + 1 - start));
        pos = i + 1;
    }
}

} // namespace

bool looks_like_jcard(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || text.front() != '[') return false;
    text = skip_blanks(text.substr(1));
    if (!text.empty() && text.front() == '[') text = skip_blanks(text.substr(1));
    return starts_with_ci(text, "\"vcard\"");
}

bool looks_like_json(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || (text.front() != '{' && text.front() != '[')) return false;
    // An object is JSON's alone; an array must parse whole (a CSV's first
    // cell may begin with a bracket).
    return text.front() == '{' || nlohmann::json::accept(text);
}

bool looks_like_xcard(std::string_view text)
{
    text = skip_blanks(text);
    if (text.empty() || text.front() != '<') return false;
    const std::string_view start = text.substr(0, 4096);
    return start.find("urn:ietf:params:xml:ns:vcard-4.0") != std::string_view::npos ||
           start.find("<vcards") != std::string_view::npos;
}

Reading read_jcard(std::string_view text, std::size_t max, const ContactSink* sink)
{
    Reading out;
    std::size_t n = 0, read = 0;
    each_card_text(text, [&](std::string_view one) {
        ++n;
        CardText card(n);
        bool parsed = false;
        try {
            parsed = nlohmann::json::sax_parse(one, &card);
        } catch (const nlohmann::json::exception&) {
            throw ImportError("jCard " + std::to_string(n) + " is not JSON");
        }
        if (!parsed && card.failedAt())
            throw ImportError("jCard " + std::to_string(n) + " is not JSON: " +
                              where_json_fails(text, static_cast<std::size_t>(one.data() - text.data()), one,
                                               *card.failedAt()));
        if (!parsed) throw ImportError("jCard " + std::to_string(n) + " is not JSON");
        std::string vcard;
        try {
            vcard = card.text();
        } catch (const nlohmann::json::exception& e) {
            throw ImportError("jCard " + std::to_string(n) + " cannot be read: " + e.what());
        }
        const ContactSink named = [&](Contact&& c) {
            if (read++ == max) too_many(max);
            c.where = "jCard " + std::to_string(n);
            if (sink) (*sink)(std::move(c));
            else out.contacts.push_back(std::move(c));
        };
        Reading r = read_vcard(vcard, max, &named);
        for (auto& notice : r.notices)
            keep_notice(out.notices, out.noticesLeftOut, "jCard " + std::to_string(n) + ": " + notice);
        out.noticesLeftOut += r.noticesLeftOut;
    });
    if (n == 0) throw ImportError("the jCard file holds no card");
    return out;
}

} // namespace zarnu::contacts::detail
