// Importing a calculator file into the editor: the replace question, the stored screens in the saved
// project, the canvas note after them, the refusals, and undo bringing the screens back.
#include "Led3DEditorTestSupport.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "core/TempDir.h"

using namespace dorv;
using namespace dorv::test;

namespace {

// Builds a calculator JSON document with `screens` identical screens named "Calc 1", "Calc 2" and
// so on. The `extra` text is spliced right after the fixed FormatVersion 1. Callers use it to set
// the canvas size, to replace the canvas size with another key, or to add a second FormatVersion
// key. With zero screens the Screens list is empty.
std::string calculatorFile(int screens, const std::string &extra = R"("CanvasWidth": 3840, "CanvasHeight": 2160)") {
    std::string list;
    // Each screen has 4 columns with 3 seams and 4 bends, so its shape counts agree with its
    // column count.
    for (int i = 0; i < screens; ++i)
        list += std::string(i ? "," : "") + R"({"Name": "Calc )" + std::to_string(i + 1) +
                R"(", "Model": "Absen NT P2.9", "Columns": 4, "Rows": 2, "Seams": [1, 2, 3],
                 "Bends": [1, 1, 1, 1], "Front": [0, 4]})";
    return R"({"Kind": "sarvondel-studio/telas-3d", "FormatVersion": 1, )" + extra + R"(, "Led3D": {"Screens": [)" +
           list + "]}}";
}

// Answers for the editor: the chosen path, "Sim" or "Não", and what it told, with the number of screens
// the project held at that moment.
struct Answers {
    // The chooser's answer; an empty value acts as a cancelled chooser.
    std::optional<std::string> path;
    bool yes = true;
    std::vector<std::string> questions;
    struct Told {
        std::string text;
        Led3DEditorAsker::Style style;
        std::size_t storedScreens;
    };
    std::vector<Told> told;

    // storedCount is called inside tell, so each Told records how many screens the project held
    // when the message came. This is what lets a test prove that a note was told only after the
    // screens were stored.
    Led3DEditorAsker asker(const std::function<std::size_t()> &storedCount) {
        Led3DEditorAsker a;
        a.chooseFile = [this] { return path; };
        a.confirm = [this](const std::string &text) {
            questions.push_back(text);
            return yes;
        };
        a.tell = [this, storedCount](const std::string &text, Led3DEditorAsker::Style style) {
            told.push_back({text, style, storedCount()});
        };
        return a;
    }
};

} // namespace

TEST_F(Led3DEditorTest, ImportAsksBeforeReplacingThenStoresAndTellsOfTheCanvas) {
    TempDir dir;
    storeScreens({screen("A", 2), screen("B", 3), screen("C", 4)});
    // Flushing makes the three stored screens their own history step, so the undo at the end
    // returns to exactly them.
    vm->document().flushHistory();
    Answers answers;
    answers.path = dir.write("palco.telas3d", calculatorFile(2)).string();
    auto model = openModel(answers.asker([this] { return stored().size(); }));
    // Selecting the second screen first lets the test see that an import moves the selection back
    // to the first screen.
    model->select(1);

    // The refused question must leave both the stored screens and the tell list untouched.
    answers.yes = false;
    model->importFromCalculator();
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0],
              "Trocar as 3 telas deste projeto pelas 2 do arquivo? O Desfazer traz as de agora de volta.");
    EXPECT_EQ(stored().size(), 3u) << "\"Não\" changes nothing";
    EXPECT_TRUE(answers.told.empty());

    answers.yes = true;
    model->importFromCalculator();
    auto saved = stored();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->name, "Calc 1");
    EXPECT_EQ(saved[1]->seams, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(model->selected(), 0u);
    ASSERT_EQ(answers.told.size(), 1u);
    // The file's canvas is 3840 × 2160 while the project's is 1920 × 1080, so the editor tells the
    // note for that pair. The next test shows that a matching canvas gives no note.
    EXPECT_EQ(answers.told[0].text, *Led3DPanels::importCanvasNote(3840, 2160, 1920, 1080));
    EXPECT_EQ(answers.told[0].style, Led3DEditorAsker::Style::informational);
    EXPECT_EQ(answers.told[0].storedScreens, 2u) << "the note comes after the screens are stored";

    // The saved project carries the two screens with their 21 keys (every optional one present).
    std::string path = dir.file("culto.dorv").string();
    // Saving and parsing the file checks the stored JSON form, not only the screens in memory.
    ASSERT_TRUE(vm->document().save(path, false));
    Json root = DotNetJson::parse(readFile(path));
    const Json &list = root.at("Settings").at("Led3D").at("Screens");
    ASSERT_EQ(list.size(), 2u);
    for (const auto &element : list)
        EXPECT_EQ(element.size(), 21u);

    // Undo brings the three back.
    vm->document().flushHistory();
    // One undo step goes back over the whole import.
    vm->document().stepHistory(true);
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_EQ(stored()[1]->name, "B");
}

TEST_F(Led3DEditorTest, ImportIntoAnEmptyEditorAsksNothingAndAMatchingCanvasGivesNoNote) {
    TempDir dir;
    Answers answers;
    answers.path = dir.write("palco.json", calculatorFile(1, R"("CanvasWidth": 1920, "CanvasHeight": 1080)")).string();
    auto model = openModel(answers.asker([this] { return stored().size(); }));
    model->importFromCalculator();
    EXPECT_TRUE(answers.questions.empty());
    EXPECT_TRUE(answers.told.empty());
    // An empty editor needs no replace question, and a 1920 × 1080 file canvas matches the
    // project's, so nothing is told; the imported screen becomes the current one.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(model->current()->name, "Calc 1");

    // Importing the same file again replaces the screen by a new one ("a tela ... pela").
    auto firstId = stored()[0]->id;
    // A second import of the same one-screen file asks with the singular wording. It stores a
    // screen with a new id rather than keeping the old one.
    model->importFromCalculator();
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0],
              "Trocar a tela deste projeto pela do arquivo? O Desfazer traz as de agora de volta.");
    EXPECT_NE(stored()[0]->id, firstId);

    answers.path.reset(); // cancelled chooser
    // The revision is compared before and after to show that a cancelled chooser stores nothing.
    const int before = revision();
    model->importFromCalculator();
    EXPECT_EQ(revision(), before);
}

TEST_F(Led3DEditorTest, RefusedFilesChangeNothingAndSayWhy) {
    TempDir dir;
    storeScreens({screen("A", 2)});
    struct Case {
        std::string path;
        std::string message; // the text told, or its beginning when it ends with a blank
    };
    // Each file here must be refused: a wrong Kind, a second FormatVersion key of 2, an empty
    // Screens list, a path that does not exist, and a folder.
    const Case cases[] = {
        {dir.write("outro.json", R"({"Kind": "outra-coisa", "Led3D": {"Screens": [{}]}})").string(),
         std::string(Led3DPanels::importNotFile)},
        {dir.write("nova.telas3d", calculatorFile(1, R"("FormatVersion": 2)")).string(),
         std::string(Led3DPanels::importNewer)},
        {dir.write("vazia.telas3d", calculatorFile(0, R"("Title": "x")")).string(),
         std::string(Led3DPanels::importEmpty)},
        {dir.file("sumiu.telas3d").string(), "Não consegui ler o arquivo: "},
        {dir.path().string(), "Não consegui ler o arquivo: "}, // a folder
    };
    for (const auto &c : cases) {
        Answers answers;
        answers.path = c.path;
        auto model = openModel(answers.asker([this] { return stored().size(); }));
        const int before = revision();
        model->importFromCalculator();
        ASSERT_EQ(answers.told.size(), 1u) << c.path;
        const std::string &told = answers.told[0].text;
        // A message ending in a blank is only a beginning: the text told must start with it and
        // carry more after it.
        if (c.message.back() == ' ') // the system's description follows
            EXPECT_TRUE(told.rfind(c.message, 0) == 0 && told.size() > c.message.size()) << told;
        else
            EXPECT_EQ(told, c.message);
        // Every refusal is told as a warning, asks nothing, and leaves the revision and the single
        // stored screen "A" as they were.
        EXPECT_EQ(answers.told[0].style, Led3DEditorAsker::Style::warning);
        EXPECT_TRUE(answers.questions.empty());
        EXPECT_EQ(revision(), before) << c.path;
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_EQ(stored()[0]->name, "A");
    }
}
