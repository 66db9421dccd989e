# A small resource under ":/resources/" for the resource look-up tests.
qt_add_resources(${target} "foundation_test_resources"
    PREFIX "/resources" BASE ${folder}/resources FILES ${folder}/resources/probe.txt)
