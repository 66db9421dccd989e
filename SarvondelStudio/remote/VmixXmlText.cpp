// The XMLTEXT question of the control API: an XPath 1.0 expression over the state document, evaluated by
// libxml2 under limits. libxml2 counts the steps it takes over the document, but not the work of its
// string functions: a text of the state (a title may be long) searched for a long literal, or translated
// with a long map, costs the product of both lengths in each call, and its concat appends each argument
// to all those before it. Here the string functions count the characters they go through against a limit
// of their own (an argument that is a node-set by the text it stands for) before they start, the searches
// and concat run in time proportional to their texts, and no function runs once the evaluation has taken
// its time.
#include "SarvondelStudio/remote/VmixApiHost.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dorv {

namespace {

using SteadyClock = std::chrono::steady_clock;

void collectError(void *context, xmlErrorPtr error) {
    auto *text = static_cast<std::string *>(context);
    if (error && error->message && text->empty()) {
        *text = error->message;
        while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back())))
            text->pop_back();
    }
}

// Steps libxml2 may take for one expression, and how deeply brackets and parentheses may nest. A state
// document of a thousand nodes answers any one-pass question well within the steps; a question that nests
// searches over the whole document inside each other grows with a power of its size and is stopped.
constexpr unsigned long xpathOperationLimit = 2'000'000;
constexpr int xpathNestingLimit = 24;
// Characters the string functions of one expression may go through (their arguments, their results, and
// for translate the text times its map), and the time after which no further function runs.
constexpr std::size_t xpathStringWork = 32'000'000;
constexpr std::chrono::milliseconds xpathTime{800};

// The deepest nesting of "(" and "[" outside quoted literals.
int nestingDepth(std::string_view expression) {
    int depth = 0, deepest = 0;
    char quote = 0;
    for (char c : expression) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::string numberText(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(std::int64_t(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// What one evaluation has spent; the string functions find it through their context.
struct Spending {
    std::size_t work = 0;
    SteadyClock::time_point deadline;
    // The length of each node's text measured so far. The document does not change during an evaluation,
    // so an argument such as "/" given a thousand times is read once.
    std::unordered_map<const void *, std::size_t> nodeChars;
};

Spending &spendingOf(xmlXPathParserContextPtr ctxt) {
    return *static_cast<Spending *>(ctxt->context->funcLookupData);
}

// Adds the work; false, with the evaluation ended by the limit error, once the work or the time is over.
bool spend(xmlXPathParserContextPtr ctxt, std::size_t work) {
    Spending &spending = spendingOf(ctxt);
    spending.work += work;
    if (spending.work <= xpathStringWork && SteadyClock::now() <= spending.deadline)
        return true;
    xmlXPathErr(ctxt, XPATH_OP_LIMIT_EXCEEDED);
    return false;
}

std::size_t lengthOf(const xmlChar *text) {
    return text ? std::strlen(reinterpret_cast<const char *>(text)) : 0;
}

// The length of the text that string() makes of a value, found without keeping that text.
std::size_t stringChars(Spending &spending, xmlXPathObjectPtr value) {
    if (!value)
        return 0;
    switch (value->type) {
    case XPATH_STRING:
        return lengthOf(value->stringval);
    case XPATH_NODESET:
    case XPATH_XSLT_TREE: {
        const xmlNodeSetPtr nodes = value->nodesetval;
        if (!nodes || nodes->nodeNr == 0)
            return 0;
        // The set stands for the text of its first node in document order.
        if (nodes->nodeNr > 1)
            xmlXPathNodeSetSort(nodes);
        const xmlNodePtr node = nodes->nodeTab[0];
        const auto measure = [node] {
            xmlChar *text = xmlXPathCastNodeToString(node);
            const std::size_t chars = lengthOf(text);
            xmlFree(text);
            return chars;
        };
        // A namespace node is a copy that lives as long as its set, so its address may be taken again.
        if (node->type == XML_NAMESPACE_DECL)
            return measure();
        const auto [known, fresh] = spending.nodeChars.try_emplace(node, 0);
        if (fresh)
            known->second = measure();
        return known->second;
    }
    default:
        return 32; // a number or a truth value: a few characters
    }
}

// The texts of the top `nargs` values on the stack, whatever their kind.
std::size_t argumentChars(xmlXPathParserContextPtr ctxt, int nargs) {
    std::size_t chars = 0;
    for (int i = std::max(0, ctxt->valueNr - nargs); i < ctxt->valueNr; ++i)
        chars += stringChars(spendingOf(ctxt), ctxt->valueTab[i]);
    return chars;
}

// One of libxml2's functions whose work is linear in its texts, counted by its arguments and its result.
template <void (*original)(xmlXPathParserContextPtr, int)> void counted(xmlXPathParserContextPtr ctxt, int nargs) {
    if (!spend(ctxt, argumentChars(ctxt, nargs)))
        return;
    original(ctxt, nargs);
    if (ctxt->error == XPATH_EXPRESSION_OK)
        spend(ctxt, argumentChars(ctxt, 1));
}

// concat in one pass. Its arguments and its result are counted before anything is joined, and the time is
// looked at after each argument.
void concat(xmlXPathParserContextPtr ctxt, int nargs) {
    if (nargs < 2) {
        xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
        return;
    }
    if (ctxt->valueNr < nargs) {
        xmlXPathErr(ctxt, XPATH_STACK_ERROR);
        return;
    }
    const std::size_t chars = argumentChars(ctxt, nargs);
    if (!spend(ctxt, 2 * chars))
        return;
    std::string joined;
    joined.reserve(chars);
    for (int i = ctxt->valueNr - nargs; i < ctxt->valueNr; ++i) {
        xmlChar *text = xmlXPathCastToString(ctxt->valueTab[i]);
        joined.append(reinterpret_cast<const char *>(text ? text : BAD_CAST ""), lengthOf(text));
        xmlFree(text);
        if (!spend(ctxt, 0))
            return;
    }
    for (int i = 0; i < nargs; ++i)
        xmlXPathFreeObject(valuePop(ctxt));
    valuePush(ctxt, xmlXPathNewString(BAD_CAST joined.c_str()));
}

// Where `needle` first occurs in `text` (Knuth, Morris and Pratt: each character of the text is looked at
// a bounded number of times, whatever the two hold); npos when it does not.
std::size_t find(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return 0;
    std::vector<std::size_t> border(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k])
            ++k;
        border[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != needle[k])
            k = border[k - 1];
        if (text[i] == needle[k] && ++k == needle.size())
            return i + 1 - needle.size();
    }
    return std::string_view::npos;
}

enum class Search { contains, before, after };

// contains, substring-before and substring-after over the two texts.
template <Search kind> void search(xmlXPathParserContextPtr ctxt, int nargs) {
    CHECK_ARITY(2);
    xmlChar *needle = xmlXPathPopString(ctxt);
    xmlChar *text = xmlXPathPopString(ctxt);
    const std::string_view t(reinterpret_cast<const char *>(text ? text : BAD_CAST ""), lengthOf(text));
    const std::string_view n(reinterpret_cast<const char *>(needle ? needle : BAD_CAST ""), lengthOf(needle));
    if (spend(ctxt, t.size() + 2 * n.size())) {
        const std::size_t at = find(t, n);
        if (kind == Search::contains) {
            valuePush(ctxt, xmlXPathNewBoolean(at != std::string_view::npos));
        } else {
            std::string part;
            if (at != std::string_view::npos)
                part = kind == Search::before ? t.substr(0, at) : t.substr(at + n.size());
            valuePush(ctxt, xmlXPathNewString(BAD_CAST part.c_str()));
        }
    }
    xmlFree(needle);
    xmlFree(text);
}

// libxml2's translate looks each character of the text up in the map: counted as the product.
void translate(xmlXPathParserContextPtr ctxt, int nargs) {
    CHECK_ARITY(3);
    xmlChar *to = xmlXPathPopString(ctxt);
    xmlChar *from = xmlXPathPopString(ctxt);
    xmlChar *text = xmlXPathPopString(ctxt);
    const std::size_t product = lengthOf(text) * std::max<std::size_t>(1, lengthOf(from));
    if (!spend(ctxt, std::min(product, xpathStringWork + 1) + lengthOf(to))) {
        xmlFree(to);
        xmlFree(from);
        xmlFree(text);
        return;
    }
    // Back on the stack, owned by it, for libxml2's own function.
    valuePush(ctxt, xmlXPathWrapString(text));
    valuePush(ctxt, xmlXPathWrapString(from));
    valuePush(ctxt, xmlXPathWrapString(to));
    xmlXPathTranslateFunction(ctxt, nargs);
}

xmlXPathFunction stringFunction(void *, const xmlChar *name, const xmlChar *uri) {
    if (uri)
        return nullptr;
    struct Entry {
        const char *name;
        xmlXPathFunction function;
    };
    static constexpr Entry table[] = {
        {"string", counted<xmlXPathStringFunction>},
        {"concat", concat},
        {"starts-with", counted<xmlXPathStartsWithFunction>},
        {"contains", search<Search::contains>},
        {"substring-before", search<Search::before>},
        {"substring-after", search<Search::after>},
        {"substring", counted<xmlXPathSubstringFunction>},
        {"string-length", counted<xmlXPathStringLengthFunction>},
        {"normalize-space", counted<xmlXPathNormalizeFunction>},
        {"translate", translate},
    };
    for (const Entry &entry : table)
        if (std::strcmp(entry.name, reinterpret_cast<const char *>(name)) == 0)
            return entry.function;
    return nullptr;
}

} // namespace

std::pair<std::string, bool> VmixApiHost::xmlText(const std::string &xml, const std::string &expression) {
    if (nestingDepth(expression) > xpathNestingLimit)
        return {"Expression nested too deeply", false};
    std::string failure;
    xmlSetStructuredErrorFunc(&failure, collectError);
    std::pair<std::string, bool> answer{"", true};
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) {
        answer = {failure.empty() ? "O documento não pôde ser lido." : failure, false};
    } else {
        Spending spending;
        spending.deadline = SteadyClock::now() + xpathTime;
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        if (context) {
            context->node = reinterpret_cast<xmlNodePtr>(doc);
            context->opLimit = xpathOperationLimit;
            context->opCount = 0;
            xmlXPathRegisterFuncLookup(context, stringFunction, &spending);
        }
        xmlXPathObjectPtr result =
            context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()), context) : nullptr;
        if (!result) {
            answer = {failure.empty() ? "Invalid expression" : failure, false};
        } else {
            switch (result->type) {
            case XPATH_NODESET:
                if (result->nodesetval && result->nodesetval->nodeNr > 0) {
                    xmlChar *content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
                    if (content) {
                        answer.first = reinterpret_cast<const char *>(content);
                        xmlFree(content);
                    }
                }
                break;
            case XPATH_BOOLEAN:
                answer.first = result->boolval ? "True" : "False";
                break;
            case XPATH_NUMBER:
                answer.first = numberText(result->floatval);
                break;
            case XPATH_STRING:
                answer.first = result->stringval ? reinterpret_cast<const char *>(result->stringval) : "";
                break;
            default:
                break;
            }
            xmlXPathFreeObject(result);
        }
        if (context)
            xmlXPathFreeContext(context);
        xmlFreeDoc(doc);
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return answer;
}

} // namespace dorv
