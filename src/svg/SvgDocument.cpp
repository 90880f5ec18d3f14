#include "SvgDocument.h"

#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <tuple>

namespace svg {

namespace {

constexpr QStringView SvgNamespace = u"http://www.w3.org/2000/svg";
constexpr QStringView XlinkNamespace = u"http://www.w3.org/1999/xlink";
constexpr QStringView XmlNamespace = u"http://www.w3.org/XML/1998/namespace";

// Deeper than any page or icon; a file nested deeper is a mistake or an attack on the stack.
constexpr int MaxDepth = 256;

bool IsSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// ---- the style sheet ------------------------------------------------------------------------

// One compound selector: a type, an id and classes, any of them left out.
struct Compound {
    QString type; // empty or "*" for any
    QString id;
    QStringList classes;
};

struct Selector {
    std::vector<Compound> parts;    // left to right
    std::vector<QChar> combinators; // between parts: ' ' descendant, '>' child
    std::tuple<int, int, int> specificity;
};

struct Rule {
    Selector selector;
    std::vector<Declaration> declarations;
    int order = 0;
};

QStringList ClassesOf(const Element& element) {
    return element.Attribute(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts);
}

bool ParseCompound(QStringView text, Compound& compound) {
    qsizetype pos = 0;
    const auto readName = [&]() {
        const qsizetype start = pos;
        while (pos < text.size() && (text[pos].isLetterOrNumber() || text[pos] == u'-' || text[pos] == u'_'))
            ++pos;
        return text.mid(start, pos - start).toString();
    };
    if (pos < text.size() && text[pos] == u'*') {
        compound.type = QStringLiteral("*");
        ++pos;
    } else {
        compound.type = readName();
    }
    while (pos < text.size()) {
        const QChar c = text[pos++];
        const QString name = readName();
        if (name.isEmpty())
            return false;
        if (c == u'.')
            compound.classes << name;
        else if (c == u'#')
            compound.id = name;
        else
            return false; // attribute selectors and pseudo-classes are not ours
    }
    return !(compound.type.isEmpty() && compound.id.isEmpty() && compound.classes.isEmpty());
}

bool ParseSelector(QStringView text, Selector& selector) {
    QString spaced;
    for (QChar c : text) {
        if (c == u'>')
            spaced += QStringLiteral(" > ");
        else
            spaced += IsSpace(c) ? QChar(u' ') : c;
    }
    const QStringList words = spaced.split(u' ', Qt::SkipEmptyParts);
    QChar pending = u' ';
    int ids = 0, classes = 0, types = 0;
    for (const QString& word : words) {
        if (word == u">") {
            if (selector.parts.empty())
                return false;
            pending = u'>';
            continue;
        }
        Compound compound;
        if (!ParseCompound(word, compound))
            return false;
        if (!selector.parts.empty())
            selector.combinators.push_back(pending);
        pending = u' ';
        ids += compound.id.isEmpty() ? 0 : 1;
        classes += static_cast<int>(compound.classes.size());
        types += compound.type.isEmpty() || compound.type == u"*" ? 0 : 1;
        selector.parts.push_back(std::move(compound));
    }
    selector.specificity = {ids, classes, types};
    return !selector.parts.empty() && selector.combinators.size() + 1 == selector.parts.size();
}

bool Matches(const Compound& compound, const Element& element) {
    if (!compound.type.isEmpty() && compound.type != u"*" && compound.type != element.name)
        return false;
    if (!compound.id.isEmpty() && compound.id != element.Attribute(QStringLiteral("id")))
        return false;
    if (!compound.classes.isEmpty()) {
        const QStringList classes = ClassesOf(element);
        for (const QString& name : compound.classes)
            if (!classes.contains(name))
                return false;
    }
    return true;
}

bool Matches(const Selector& selector, std::size_t compound, const Element& element) {
    if (!Matches(selector.parts[compound], element))
        return false;
    if (compound == 0)
        return true;
    const QChar combinator = selector.combinators[compound - 1];
    for (const Element* ancestor = element.parent; ancestor != nullptr; ancestor = ancestor->parent) {
        if (Matches(selector, compound - 1, *ancestor))
            return true;
        if (combinator == u'>')
            return false;
    }
    return false;
}

QString WithoutComments(QStringView css) {
    QString out;
    qsizetype pos = 0;
    while (pos < css.size()) {
        const qsizetype open = css.indexOf(u"/*", pos);
        if (open < 0) {
            out += css.mid(pos);
            break;
        }
        out += css.mid(pos, open - pos);
        const qsizetype close = css.indexOf(u"*/", open + 2);
        if (close < 0)
            break;
        pos = close + 2;
    }
    return out;
}

void ParseStyleSheet(QStringView text, std::vector<Rule>& rules) {
    const QString css = WithoutComments(text);
    qsizetype pos = 0;
    while (pos < css.size()) {
        const qsizetype open = css.indexOf(u'{', pos);
        if (open < 0)
            break;
        const QStringView prelude = QStringView(css).mid(pos, open - pos).trimmed();
        // A block, with the blocks inside it (an @media rule has some).
        int depth = 1;
        qsizetype close = open + 1;
        while (close < css.size() && depth > 0) {
            if (css[close] == u'{')
                ++depth;
            else if (css[close] == u'}')
                --depth;
            ++close;
        }
        const QStringView body = QStringView(css).mid(open + 1, close - open - 2);
        pos = close;
        if (prelude.startsWith(u'@'))
            continue; // @font-face, @media, @import: not drawn here
        const std::vector<Declaration> declarations = ParseDeclarations(body);
        for (QStringView selectorText : prelude.split(u',')) {
            Rule rule;
            if (!ParseSelector(selectorText.trimmed(), rule.selector))
                continue;
            rule.declarations = declarations;
            rule.order = static_cast<int>(rules.size());
            rules.push_back(std::move(rule));
        }
    }
}

// ---- the cascade ----------------------------------------------------------------------------

// The `font` shorthand: style, variant and weight words, the size (with an optional /line-height), families.
void ExpandFontShorthand(const QString& value, std::vector<Declaration>& out, bool important) {
    const QStringList words = value.simplified().split(u' ');
    qsizetype i = 0;
    for (; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == u"italic" || word == u"oblique")
            out.push_back({QStringLiteral("font-style"), word, important});
        else if (word == u"bold" || word == u"bolder" || word == u"lighter" ||
                 (word.size() == 3 && word.endsWith(u"00") && word[0].isDigit()))
            out.push_back({QStringLiteral("font-weight"), word, important});
        else if (word == u"normal" || word == u"small-caps")
            continue;
        else
            break;
    }
    if (i >= words.size())
        return;
    QString size = words[i++];
    if (const qsizetype slash = size.indexOf(u'/'); slash >= 0)
        size.truncate(slash);
    out.push_back({QStringLiteral("font-size"), size, important});
    const QString families = words.mid(i).join(u' ');
    if (!families.isEmpty())
        out.push_back({QStringLiteral("font-family"), families, important});
}

void ApplyDeclarations(const std::vector<Declaration>& declarations, bool important,
                       QHash<QString, QString>& properties) {
    for (const Declaration& declaration : declarations) {
        if (declaration.important != important)
            continue;
        if (declaration.property == u"font") {
            std::vector<Declaration> expanded;
            ExpandFontShorthand(declaration.value, expanded, important);
            ApplyDeclarations(expanded, important, properties);
        } else {
            properties.insert(declaration.property, declaration.value);
        }
    }
}

void Cascade(Element& element, const std::vector<const Rule*>& sortedRules) {
    // Presentation attributes count least, then the sheet, then the style attribute; !important turns the
    // last two round.
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it)
        if (IsPresentationAttribute(it.key()))
            element.properties.insert(it.key(), it.value().trimmed());
    std::vector<const Rule*> matched;
    for (const Rule* rule : sortedRules)
        if (Matches(rule->selector, rule->selector.parts.size() - 1, element))
            matched.push_back(rule);
    const std::vector<Declaration> inlineStyle = ParseDeclarations(element.Attribute(QStringLiteral("style")));
    for (const Rule* rule : matched)
        ApplyDeclarations(rule->declarations, false, element.properties);
    ApplyDeclarations(inlineStyle, false, element.properties);
    for (const Rule* rule : matched)
        ApplyDeclarations(rule->declarations, true, element.properties);
    ApplyDeclarations(inlineStyle, true, element.properties);

    for (Child& child : element.children)
        if (child.element)
            Cascade(*child.element, sortedRules);
}

void CollectStyleSheets(const Element& element, std::vector<Rule>& rules) {
    if (element.name == u"style") {
        const QString type = element.Attribute(QStringLiteral("type")).trimmed();
        if (type.isEmpty() || type == u"text/css") {
            QString text;
            for (const Child& child : element.children)
                if (!child.element)
                    text += child.text;
            ParseStyleSheet(text, rules);
        }
        return;
    }
    for (const Child& child : element.children)
        if (child.element)
            CollectStyleSheets(*child.element, rules);
}

void CollectIds(const Element& element, QHash<QString, const Element*>& ids) {
    const QString id = element.Attribute(QStringLiteral("id"));
    if (!id.isEmpty() && !ids.contains(id))
        ids.insert(id, &element); // the first element of an id wins, as in a browser
    for (const Child& child : element.children)
        if (child.element)
            CollectIds(*child.element, ids);
}

// Skips the rest of an element the reader has just opened, with everything inside it.
void SkipElement(QXmlStreamReader& reader) {
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
}

std::unique_ptr<Element> ReadElement(QXmlStreamReader& reader, Element* parent, int depth, QString& error) {
    auto element = std::make_unique<Element>();
    element->name = reader.name().toString();
    element->parent = parent;
    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        const QStringView ns = attribute.namespaceUri();
        if (ns.isEmpty())
            element->attributes.insert(attribute.name().toString(), attribute.value().toString());
        else if (ns == XlinkNamespace && attribute.name() == u"href")
            element->attributes.insert(QStringLiteral("xlink:href"), attribute.value().toString());
        else if (ns == XmlNamespace && attribute.name() == u"space")
            element->attributes.insert(QStringLiteral("xml:space"), attribute.value().toString());
    }
    if (depth > MaxDepth) {
        error = QStringLiteral("elements are nested too deeply");
        return nullptr;
    }
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.namespaceUri() != SvgNamespace) {
                SkipElement(reader); // the editor's own elements (sodipodi:namedview, metadata's RDF)
                continue;
            }
            std::unique_ptr<Element> child = ReadElement(reader, element.get(), depth + 1, error);
            if (!child)
                return nullptr;
            element->children.push_back({std::move(child), {}});
        } else if (token == QXmlStreamReader::Characters) {
            // Adjacent text (a CDATA section beside plain text) is one run.
            if (!element->children.empty() && !element->children.back().element)
                element->children.back().text += reader.text();
            else
                element->children.push_back({nullptr, reader.text().toString()});
        } else if (token == QXmlStreamReader::EndElement) {
            return element;
        }
    }
    return element; // the reader's error, if any, is reported by the caller
}

} // namespace

QString Element::Href() const {
    const auto plain = attributes.constFind(QStringLiteral("href"));
    if (plain != attributes.cend())
        return plain.value();
    return attributes.value(QStringLiteral("xlink:href"));
}

bool IsPresentationAttribute(const QString& name) {
    static const QSet<QString> names{QStringLiteral("fill"),
                                     QStringLiteral("fill-opacity"),
                                     QStringLiteral("fill-rule"),
                                     QStringLiteral("stroke"),
                                     QStringLiteral("stroke-width"),
                                     QStringLiteral("stroke-opacity"),
                                     QStringLiteral("stroke-linecap"),
                                     QStringLiteral("stroke-linejoin"),
                                     QStringLiteral("stroke-miterlimit"),
                                     QStringLiteral("stroke-dasharray"),
                                     QStringLiteral("stroke-dashoffset"),
                                     QStringLiteral("opacity"),
                                     QStringLiteral("display"),
                                     QStringLiteral("visibility"),
                                     QStringLiteral("color"),
                                     QStringLiteral("font-family"),
                                     QStringLiteral("font-size"),
                                     QStringLiteral("font-weight"),
                                     QStringLiteral("font-style"),
                                     QStringLiteral("letter-spacing"),

                                     QStringLiteral("text-anchor"),
                                     QStringLiteral("stop-color"),
                                     QStringLiteral("stop-opacity"),
                                     QStringLiteral("clip-rule"),
                                     QStringLiteral("clip-path"),
                                     QStringLiteral("overflow"),
                                     QStringLiteral("text-decoration"),
                                     QStringLiteral("font-variant"),
                                     QStringLiteral("direction")};
    return names.contains(name);
}

std::vector<Declaration> ParseDeclarations(QStringView text) {
    std::vector<Declaration> declarations;
    for (QStringView item : text.split(u';')) {
        const qsizetype colon = item.indexOf(u':');
        if (colon <= 0)
            continue;
        Declaration declaration;
        declaration.property = item.left(colon).trimmed().toString().toLower();
        QString value = item.mid(colon + 1).trimmed().toString();
        if (value.endsWith(QStringLiteral("!important"), Qt::CaseInsensitive)) {
            value.chop(10);
            value = value.trimmed();
            declaration.important = true;
        }
        declaration.value = value;
        if (!declaration.property.isEmpty() && !declaration.value.isEmpty())
            declarations.push_back(std::move(declaration));
    }
    return declarations;
}

bool Document::Parse(const QByteArray& svg, QString& error) {
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(true);
    m_root.reset();
    m_ids.clear();
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() != u"svg" || reader.namespaceUri() != SvgNamespace) {
                error = reader.namespaceUri().isEmpty() && reader.name() == u"svg"
                            ? QStringLiteral("the <svg> root has no SVG namespace")
                            : QStringLiteral("the root is <%1>, not <svg>").arg(reader.qualifiedName());
                return false;
            }
            m_root = ReadElement(reader, nullptr, 0, error);
            if (!m_root)
                return false;
            break;
        }
    }
    // The rest must be well-formed too: nothing but comments and white space after the root.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        m_root.reset();
        return false;
    }
    if (!m_root) {
        error = QStringLiteral("it has no <svg> element");
        return false;
    }

    std::vector<Rule> rules;
    CollectStyleSheets(*m_root, rules);
    std::vector<const Rule*> sorted;
    for (const Rule& rule : rules)
        sorted.push_back(&rule);
    // Lower specificity first, then earlier rules: what comes later in this order wins.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Rule* a, const Rule* b) { return a->selector.specificity < b->selector.specificity; });
    Cascade(*m_root, sorted);
    CollectIds(*m_root, m_ids);
    return true;
}

} // namespace svg
