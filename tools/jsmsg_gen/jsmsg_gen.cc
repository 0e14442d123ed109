// protoc-gen-jsmsg: a protoc plugin that emits, for every message of a lite
// schema, the data tables behind its script class: one row per field naming
// the field's accessors and the hand-written field kind (cirrolanode/jsmsg/
// field_ops.h) that gives it its script behaviour, and for an enumeration its
// values. Nothing else is generated; all behaviour lives in the hand-written
// template.
//
// Output for <stem>.proto (options "shards=N,register=Name"):
//   <stem>_jsmsg.h           czv8 class names of every message, the registration
//   <stem>_jsmsg_registry.cc the registration, in the schema's declaration order
//   <stem>_jsmsg_NN.cc       the field tables, messages split over N files of
//                            about equal size (each includes the big schema header)
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Names as protoc's C++ generator makes them (exported by libprotoc; its
// helpers.h needs a header Debian does not ship).
namespace google {
namespace protobuf {
namespace compiler {
namespace cpp {
std::string ClassName(const Descriptor* descriptor);
std::string QualifiedClassName(const Descriptor* d);
std::string QualifiedClassName(const EnumDescriptor* d);
std::string FieldName(const FieldDescriptor* field);
}  // namespace cpp
}  // namespace compiler
}  // namespace protobuf
}  // namespace google

namespace jsmsg_gen {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;
namespace cpp = google::protobuf::compiler::cpp;

// Messages in declaration order: each message, then the messages nested in it.
void CollectMessages(const Descriptor* d, std::vector<const Descriptor*>* out) {
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) CollectMessages(d->nested_type(i), out);
}

// Script class name: the C++ class name without its namespace
// ("Outer_Inner" for a nested message), which is the message's name for
// every top-level message.
std::string ScriptName(const Descriptor* d) { return cpp::ClassName(d); }

std::string Stem(const std::string& proto_name) {
  std::string s = proto_name;
  size_t slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  if (s.size() > 6 && s.compare(s.size() - 6, 6, ".proto") == 0) s.resize(s.size() - 6);
  return s;
}

// The kind template a field uses, with the arguments after the traits.
struct FieldPlan {
  std::string traits_macro;  // JSMSG_... macro that writes the traits
  std::string macro_extra;   // extra macro arguments (enum class and values, or sub-message class)
  std::string kind;          // czv8::jsmsg::Kind of the field
  bool ok = true;
  std::string error;
};

FieldPlan PlanField(const FieldDescriptor* f) {
  FieldPlan p;
  const bool list = f->is_repeated();
  switch (f->type()) {
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_SINT32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_SINT64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_DOUBLE:
      p.traits_macro = list ? "JSMSG_VALUE_LIST" : "JSMSG_VALUE";
      p.kind = list ? "kNumberList" : "kNumber";
      break;
    case FieldDescriptor::TYPE_BOOL:
      if (list) { p.ok = false; p.error = "lists of bool are not supported"; }
      p.traits_macro = "JSMSG_VALUE";
      p.kind = "kBool";
      break;
    case FieldDescriptor::TYPE_ENUM:
      if (list) { p.ok = false; p.error = "lists of enumerations are not supported"; }
      p.traits_macro = "JSMSG_ENUM";
      p.macro_extra = cpp::QualifiedClassName(f->enum_type());
      for (int v = 0; v < f->enum_type()->value_count(); ++v) {
        p.macro_extra += ", " + std::to_string(f->enum_type()->value(v)->number());
      }
      p.kind = "kEnum";
      break;
    case FieldDescriptor::TYPE_STRING:
      p.traits_macro = list ? "JSMSG_TEXT_LIST" : "JSMSG_TEXT";
      p.kind = list ? "kStringList" : "kString";
      break;
    case FieldDescriptor::TYPE_BYTES:
      p.traits_macro = list ? "JSMSG_TEXT_LIST" : "JSMSG_TEXT";
      p.kind = list ? "kBytesList" : "kBytes";
      break;
    case FieldDescriptor::TYPE_MESSAGE:
      p.traits_macro = list ? "JSMSG_MESSAGE_LIST" : "JSMSG_MESSAGE";
      p.macro_extra = cpp::QualifiedClassName(f->message_type());
      p.kind = list ? "kMessageList" : "kMessage";
      break;
    default:
      p.ok = false;
      p.error = "field type not supported (groups)";
  }
  return p;
}

int Weight(const Descriptor* d) {
  int w = 4;
  for (int i = 0; i < d->field_count(); ++i) w += d->field(i)->is_repeated() ? 8 : 3;
  return w;
}

class Generator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const FileDescriptor* file, const std::string& parameter, GeneratorContext* ctx,
                std::string* error) const override {
    int shards = 16;
    std::string register_name = "RegisterMessageClasses";
    std::vector<std::pair<std::string, std::string>> options;
    google::protobuf::compiler::ParseGeneratorParameter(parameter, &options);
    for (const auto& kv : options) {
      if (kv.first == "shards") {
        shards = std::atoi(kv.second.c_str());
      } else if (kv.first == "register") {
        register_name = kv.second;
      } else {
        *error = "unknown option " + kv.first;
        return false;
      }
    }
    if (shards < 1 || shards > 999) {
      *error = "shards must be 1..999";
      return false;
    }
    std::vector<const Descriptor*> messages;
    for (int i = 0; i < file->message_type_count(); ++i) CollectMessages(file->message_type(i), &messages);
    for (const Descriptor* d : messages) {
      for (int i = 0; i < d->field_count(); ++i) {
        FieldPlan p = PlanField(d->field(i));
        if (!p.ok) {
          *error = d->full_name() + "." + d->field(i)->name() + ": " + p.error;
          return false;
        }
        if (d->field(i)->real_containing_oneof() != nullptr) {
          *error = d->full_name() + "." + d->field(i)->name() + ": oneof members are not supported";
          return false;
        }
      }
    }
    const std::string stem = Stem(file->name());
    WriteHeader(file, stem, messages, register_name, ctx);
    WriteRegistry(stem, messages, register_name, ctx);
    WriteShards(file, stem, messages, shards, ctx);
    return true;
  }

 private:
  static void WriteHeader(const FileDescriptor* file, const std::string& stem,
                          const std::vector<const Descriptor*>& messages, const std::string& reg,
                          GeneratorContext* ctx) {
    {
      // Light header: class and table declarations, no script engine.
      std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(ctx->Open(stem + "_jsmsg_types.h"));
      google::protobuf::io::Printer p(out.get(), '$');
      p.Print(
          "// Generated by protoc-gen-jsmsg from $file$. Do not edit.\n"
          "#pragma once\n\n#include \"message_type.h\"\n\n",
          "file", file->name());
      std::string ns_open, ns_close;
      const std::string& pkg = file->package();
      size_t pos = 0;
      while (!pkg.empty()) {
        size_t next = pkg.find('.', pos);
        ns_open += "namespace " + pkg.substr(pos, next == std::string::npos ? std::string::npos : next - pos) + " { ";
        ns_close += "} ";
        if (next == std::string::npos) break;
        pos = next + 1;
      }
      p.Print("$open$\n", "open", ns_open);
      for (const Descriptor* d : messages) p.Print("class $c$;\n", "c", cpp::ClassName(d));
      p.Print("$close$\n\nnamespace czv8 {\n\n", "close", ns_close);
      for (const Descriptor* d : messages) {
        p.Print("template <> const jsmsg::MessageType& TypeOf<$q$>();\n", "q", cpp::QualifiedClassName(d));
      }
      p.Print("\n}  // namespace czv8\n");
    }
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(ctx->Open(stem + "_jsmsg.h"));
    google::protobuf::io::Printer p(out.get(), '$');
    p.Print(
        "// Generated by protoc-gen-jsmsg from $file$. Do not edit.\n"
        "// The script classes of the schema's messages: czv8::X is the class of\n"
        "// message X (see czv8_message.h for what each offers).\n"
        "#pragma once\n\n#include \"$stem$_jsmsg_types.h\"\n#include \"czv8_message.h\"\n\n"
        "namespace czv8 {\n\n",
        "file", file->name(), "stem", stem);
    for (const Descriptor* d : messages) {
      p.Print("using $n$ = Message<$q$>;\n", "n", ScriptName(d), "q", cpp::QualifiedClassName(d));
    }
    p.Print(
        "\n// Registers the $n$ classes on the exports, in the schema's declaration order.\n"
        "void $reg$(v8::Local<v8::Object> exports);\n"
        "// Number of classes, and class i's type table in declaration order.\n"
        "int $reg$Count();\n"
        "const jsmsg::MessageType& $reg$At(int i);\n\n"
        "}  // namespace czv8\n",
        "n", std::to_string(messages.size()), "reg", reg);
  }

  static void WriteRegistry(const std::string& stem, const std::vector<const Descriptor*>& messages,
                            const std::string& reg, GeneratorContext* ctx) {
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(ctx->Open(stem + "_jsmsg_registry.cc"));
    google::protobuf::io::Printer p(out.get(), '$');
    p.Print(
        "// Generated by protoc-gen-jsmsg. Do not edit.\n"
        "#include \"$stem$_jsmsg.h\"\n\n"
        "namespace czv8 {\nnamespace generated {\n",
        "stem", stem);
    for (size_t i = 0; i < messages.size(); ++i) {
      p.Print("extern const jsmsg::MessageType kType$i$;\n", "i", std::to_string(i));
    }
    p.Print("}  // namespace generated\n\nnamespace {\nconst jsmsg::MessageType* const kOrder[] = {\n");
    for (size_t i = 0; i < messages.size(); ++i) {
      p.Print("    &generated::kType$i$,  // $n$\n", "i", std::to_string(i), "n", ScriptName(messages[i]));
    }
    if (messages.empty()) p.Print("    nullptr,\n");
    p.Print(
        "};\n}  // namespace\n\n"
        "void $reg$(v8::Local<v8::Object> exports) {\n"
        "  jsmsg::RegisterClasses(kOrder, $n$, exports);\n"
        "}\n\n"
        "int $reg$Count() { return $n$; }\n"
        "const jsmsg::MessageType& $reg$At(int i) { return *kOrder[i]; }\n\n"
        "}  // namespace czv8\n",
        "reg", reg, "n", std::to_string(messages.size()));
  }

  static void WriteShards(const FileDescriptor* file, const std::string& stem,
                          const std::vector<const Descriptor*>& messages, int shards,
                          GeneratorContext* ctx) {
    // Contiguous runs of messages of about equal weight.
    long total = 0;
    for (const Descriptor* d : messages) total += Weight(d);
    std::vector<size_t> first(shards + 1, messages.size());
    {
      long acc = 0;
      size_t idx = 0;
      for (int s = 0; s < shards; ++s) {
        first[s] = idx;
        long goal = total * (s + 1) / shards;
        while (idx < messages.size() && (acc + Weight(messages[idx]) / 2 <= goal || s == shards - 1)) {
          acc += Weight(messages[idx]);
          ++idx;
        }
      }
      first[shards] = messages.size();
    }
    std::string pb_header = stem + ".pb.h";
    (void)file;
    for (int s = 0; s < shards; ++s) {
      char num[8];
      std::snprintf(num, sizeof num, "%02d", s);
      std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(
          ctx->Open(stem + "_jsmsg_" + num + ".cc"));
      google::protobuf::io::Printer p(out.get(), '$');
      p.Print(
          "// Generated by protoc-gen-jsmsg. Do not edit.\n"
          "#include \"$pb$\"\n#include \"$stem$_jsmsg_types.h\"\n#include \"field_ops.h\"\n\n"
          "namespace czv8 {\nnamespace generated {\n",
          "pb", pb_header, "stem", stem);
      for (size_t i = first[s]; i < first[s + 1]; ++i) WriteMessage(p, messages[i], i);
      p.Print("}  // namespace generated\n\n");
      for (size_t i = first[s]; i < first[s + 1]; ++i) {
        p.Print(
            "template <> const jsmsg::MessageType& TypeOf<$q$>() { return generated::kType$i$; }\n",
            "q", cpp::QualifiedClassName(messages[i]), "i", std::to_string(i));
      }
      p.Print("\n}  // namespace czv8\n");
    }
  }

  static void WriteMessage(google::protobuf::io::Printer& p, const Descriptor* d, size_t index) {
    const std::string q = cpp::QualifiedClassName(d);
    const std::string id = std::to_string(index);
    p.Print("\n// $name$\n", "name", d->full_name());
    if (d->field_count() > 0) {
      p.Print("namespace m$id$ {\n", "id", id);
      for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        FieldPlan plan = PlanField(f);
        std::string args = "F" + std::to_string(i) + ", " + q + ", " + cpp::FieldName(f);
        if (!plan.macro_extra.empty()) args += ", " + plan.macro_extra;
        p.Print("$m$($a$)\n", "m", plan.traits_macro, "a", args);
      }
      p.Print("const jsmsg::FieldInfo kFields[] = {\n");
      for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        FieldPlan plan = PlanField(f);
        p.Print("    jsmsg::FieldRow<jsmsg::Kind::$k$, F$i$>(\"$n$\"),\n", "k", plan.kind, "i",
                std::to_string(i), "n", f->name());
      }
      p.Print("};\n}  // namespace m$id$\n", "id", id);
    }
    p.Print(
        "extern const jsmsg::MessageType kType$id$;\n"
        "jsmsg::ClassSlot kSlot$id$;\n"
        "const jsmsg::MessageType kType$id$ = {\"$name$\", $fields$, $count$, &jsmsg::DefaultOf<$q$>, "
        "&kSlot$id$};\n",
        "id", id, "name", ScriptName(d), "fields", d->field_count() ? "m" + id + "::kFields" : "nullptr",
        "count", std::to_string(d->field_count()), "q", q);
  }
};

}  // namespace
}  // namespace jsmsg_gen

int main(int argc, char* argv[]) {
  jsmsg_gen::Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
