<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Program</name>
    <message>
        <source>Flash影片帧转换为图片程序</source>
        <translation>Turns frames of Flash movies into pictures</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>关于 Lumigrab</source>
        <translation>About Lumigrab</translation>
    </message>
    <message>
        <source>Lumigrab 开发组</source>
        <translation>The Lumigrab developers</translation>
    </message>
    <message>
        <source>Copyright © 2026
Lumigrab 开发组
lumigrab@example.org
以 GPL-3.0 或更高版本发布</source>
        <translation>Copyright © 2026
The Lumigrab developers
lumigrab@example.org
Released under GPL-3.0 or later</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TBatchConvertForm</name>
    <message>
        <source>批量转换</source>
        <translation>Batch conversion</translation>
    </message>
    <message>
        <source>开始(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>返回(&amp;E)</source>
        <translation>R&amp;eturn</translation>
    </message>
    <message>
        <source>图像格式</source>
        <translation>Image format</translation>
    </message>
    <message>
        <source>24bit BMP(体积很大)</source>
        <translation>24-bit BMP (large)</translation>
    </message>
    <message>
        <source>24bit JPG(速度很快)</source>
        <translation>24-bit JPG (fast)</translation>
    </message>
    <message>
        <source>8bit GIF(速度慢)</source>
        <translation>8-bit GIF (slow)</translation>
    </message>
    <message>
        <source>32bit PNG(速度慢)</source>
        <translation>32-bit PNG (slow)</translation>
    </message>
    <message>
        <source>Flash 原始尺寸</source>
        <translation>Flash frame size</translation>
    </message>
    <message>
        <source>宽度</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>高度</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>帧序号</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>缩放倍率</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>0.1～10</source>
        <translation>0.1 to 10</translation>
    </message>
    <message>
        <source>没有选择Flash文件！</source>
        <translation>No Flash file selected!</translation>
    </message>
    <message>
        <source>请先选择需要转换的Flash文件！</source>
        <translation>First select the Flash files to convert!</translation>
    </message>
    <message>
        <source>没有选择图像保存文件夹！</source>
        <translation>No image folder chosen!</translation>
    </message>
    <message>
        <source>请先选择图像保存文件夹！</source>
        <translation>First choose the folder to save the images in!</translation>
    </message>
    <message>
        <source>选择了%1个Flash文件，正在转换...</source>
        <translation>%1 Flash files selected, converting...</translation>
    </message>
    <message>
        <source>转换已完成</source>
        <translation>Conversion finished</translation>
    </message>
    <message>
        <source>所有Flash文件转换已完成！</source>
        <translation>All Flash files have been converted!</translation>
    </message>
    <message>
        <source>转换已完成，%1个Flash文件转换失败</source>
        <translation>Conversion finished, %1 Flash files failed</translation>
    </message>
    <message>
        <source>以下%1个Flash文件转换失败：</source>
        <translation>These %1 Flash files failed:</translation>
    </message>
    <message>
        <source>
%1：%2</source>
        <translation>
%1: %2</translation>
    </message>
    <message>
        <source>帧序数，从0开始计。<byte value="xd"/>
可从Flash文件属性获取总帧数。</source>
        <translation>Frame number, counted from 0.<byte value="xd"/>
The Flash file&apos;s properties give the number of frames.</translation>
    </message>
    <message>
        <source>帧的宽度，像素。<byte value="xd"/>
可从Flash文件属性获取</source>
        <translation>Width of the frame in pixels.<byte value="xd"/>
The Flash file&apos;s properties give it</translation>
    </message>
    <message>
        <source>帧的高度，像素。<byte value="xd"/>
可从Flash文件属性获取</source>
        <translation>Height of the frame in pixels.<byte value="xd"/>
The Flash file&apos;s properties give it</translation>
    </message>
    <message>
        <source>帧转换为图片缩放倍数，0.1～10。<byte value="xd"/>
受软件限制，图像宽高尺寸不得超过约8000像素！<byte value="xd"/>
可参考A4幅面300DPI尺寸2480×3508pix。</source>
        <translation>Zoom from frame to picture, 0.1 to 10.<byte value="xd"/>
The software limits width and height of a picture to about 8000 pixels!<byte value="xd"/>
For reference, A4 at 300 DPI is 2480×3508 pixels.</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Flash 影片 (*.swf)|*.swf</source>
        <translation>Flash movies (*.swf)|*.swf</translation>
    </message>
    <message>
        <source>Flash 影片属性</source>
        <translation>Flash movie properties</translation>
    </message>
    <message>
        <source>批量转换(&amp;C)</source>
        <translation>&amp;Convert...</translation>
    </message>
    <message>
        <source>关于...(&amp;A)</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>退出(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>自动显示影片信息</source>
        <translation>Show properties</translation>
    </message>
    <message>
        <source>图像保存文件夹</source>
        <translation>Image folder</translation>
    </message>
    <message>
        <source>浏览文件夹</source>
        <translation>Browse folders</translation>
    </message>
    <message>
        <source>图像文件保存完整路径，必须事先已存在<byte value="xd"/>
也可单击浏览按钮进行选择</source>
        <translation>Full path of the folder for the images; it must exist already<byte value="xd"/>
You can also pick it with the browse button</translation>
    </message>
    <message>
        <source>单击Flash文件预览，双击Flash文件播放。</source>
        <translation>Click to preview, double-click to play.</translation>
    </message>
</context>
<context>
    <name>TOpenDirectoryDialogForm</name>
    <message>
        <source>保存文件夹</source>
        <translation>Image folder</translation>
    </message>
    <message>
        <source>选择保存文件的文件夹：</source>
        <translation>Choose the folder to save the files in:</translation>
    </message>
    <message>
        <source>确定(&amp;O)</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
</context>
<context>
    <name>lumigrab::batch</name>
    <message>
        <source>无法渲染该帧</source>
        <translation>the frame cannot be rendered</translation>
    </message>
    <message>
        <source>无法保存图像</source>
        <translation>the image cannot be saved</translation>
    </message>
</context>
</TS>
